#pragma once

#include <QString>

class TSQLite3Database;
class UserMessages;
struct CopyPhase;
struct TableReport;

// One phase of a database import, in one transaction on the destination: every row of the select,
// through the phase's rule, into its insert, and into the table's report. The rows are read and
// converted on a thread of their own while this one writes. A refused row is skipped and
// reported; a failure on either side raises, after both threads have stopped, and the
// transaction is rolled back.
void copyPhase(TSQLite3Database &source,
               TSQLite3Database &dest,
               const CopyPhase &phase,
               const QString &fileName,
               UserMessages &messages,
               TableReport &table);
