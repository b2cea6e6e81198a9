#pragma once

// The report of a dive, written into its folder for whoever the dive was
// for: a page (kReportHtmlFile) that reads offline in any browser, with no
// script and no address beyond the folder, its pictures embedded; and the
// same for print (kReportPdfFile), A4, each event a block that no page
// splits when it fits on one, the pages numbered.
//
// It tells the summary of the dive (the vehicle, start, end, duration, the
// deepest point, the recordings with their lengths, the snapshots), the
// depth over time with the events marked, and a section per event: its
// picture, time, depth, heading, light, the recording and frame, the note.
// The tables come from the disk and may be damaged: a line that does not
// read is skipped, and the report says how many were.
//
// Each picture is read once, at the size the report shows it (a JPEG is
// decoded straight at that size), and goes into both files; memory stays
// that of one event however many the dive holds.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace zelk::dive {

struct DiveReportResult {
    bool written = false;
    // Why not, for the operator; empty when stopped.
    QString message;
    QString htmlPath;
    QString pdfPath;
    int pages = 0; // of the PDF
};

// How far the report is, from 0 to 1.
using ReportProgress = std::function<void(double done)>;

// Reads the dive at folder and writes its report there, replacing an
// earlier one only once the new one is whole. It reads the disk: any thread
// but the window's. It ends early, writing nothing, once stop is set.
DiveReportResult WriteDiveReport(const QString& folder, const ReportProgress& progress = {},
                                 const std::atomic<bool>* stop = nullptr);

} // namespace zelk::dive
