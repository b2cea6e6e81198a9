#pragma once

#include <QStringList>

namespace zelk {

class RecordingJournal;

// Finishes every recording the journal still lists (a killed process or a
// power cut left it unfinished) and takes it off the journal, unless its
// folder is missing. Returns one line for the operator per recording:
// recovered, or why not.
QStringList RecoverUnfinishedRecordings(RecordingJournal& journal);

} // namespace zelk
