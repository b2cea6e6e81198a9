#pragma once

// Makes each frame of a recording from the video source's current picture:
// either the processed picture, with the caption when asked, encoded anew
// as Motion JPEG, or the JPEG the picture was decoded from, exactly as the
// camera sent it (no encoder, no filters, no caption). Every frame of a
// file has the size the file was opened for. While no picture comes, the
// frame that stands for the missing ones is the last picture again, encoded
// with "NO VIDEO" where the caption goes, whichever the choice.

#include "picture/MjpegEncoder.h"
#include "video/VideoSourcePin.h"

#include <cstdint>
#include <vector>

namespace zelk {

// Which pictures a recording writes.
enum class RecordedPictures {
    Processed,  // the filtered pictures, with the sensor caption when it is on
    AsReceived, // a Motion JPEG camera's pictures as received; a raw stream's are encoded
};

// Whether a recording of choice writes the pictures of a stream of
// streamKind (a StreamKind, or any value the server sent) as received.
bool RecordsAsReceived(RecordedPictures choice, std::int32_t streamKind);

class FrameMaker {
public:
    // For the pictures of pin, which outlives the maker or its Follow.
    FrameMaker(VideoSourcePin& pin, RecordedPictures choice);
    // Makes the frames from now on of the pictures of pin, which serves
    // the same video after its link was opened again; the size opened for
    // stays.
    void Follow(VideoSourcePin& pin);

    // Gets ready for frames of size; false when the encoder refuses them.
    bool Open(VideoFormat size);
    // Whether the frames can carry the caption at all.
    bool Captioned() const { return !asReceived_; }
    // The frame of the pin's current picture; null when there is none, or
    // when the picture is not of the size opened for (LatestSize tells).
    EncodedPicture Take(bool withCaption);
    // The frame that stands for pictures that did not come: the pin's
    // latest picture (black when it has none of the size opened for) with
    // "NO VIDEO" white on black in the caption's strip; null when the
    // encoder refuses it.
    EncodedPicture TakeLost();
    // The size of the picture the latest Take found; 0 × 0 when it found none.
    VideoFormat LatestSize() const { return latest_; }
    // Whether the latest Take found a picture of another size than opened for.
    bool OtherSize() const { return latest_.width > 0 && !SameSize(latest_); }

private:
    bool SameSize(VideoFormat size) const;

    VideoSourcePin* pin_;
    const RecordedPictures choice_;
    bool asReceived_;
    VideoFormat size_;
    VideoFormat latest_;
    MjpegEncoder encoder_;
    std::vector<std::uint8_t> y_, cb_, cr_; // the processed picture, copied out
};

} // namespace zelk
