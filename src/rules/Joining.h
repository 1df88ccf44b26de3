#pragma once

// The rules of Join Files, shared by its window and the command line.
#include "rules/Copying.h"
#include "rules/LineSieve.h"

#include <QString>
#include <QStringList>
#include <functional>

class FileStream;

// Companion number of a name: its stem (up to its extension dot, where no '\', '/' or ':'
// follows that dot), "._" and the number.
QString CompanionName(const QString &fileName, int number);

// The listed file and its companions 2, 3, ... up to the first missing one.
QStringList SeriesOf(const QString &fileName);

// Lines a join leaves out: every line after its first copy (unique), and every line found in
// the lists. A line is its bytes without its line end; a kept line is written with its own
// line end, so a join that leaves nothing out writes the bytes of a plain join.
struct JoinSieve
{
    bool unique = false;
    QStringList lists;
    qsizetype budget = LineSieve::DefaultBudget; // the memory of the lines remembered
    bool active() const { return unique || !lists.isEmpty(); }
};

// The Join Files tool's work: the join, its progress and its stop.
class JoinJob : public CopyingJob
{
  public:
    // Writes each source followed by its companions into the destination, reporting the
    // progress to sink (none for null): the destination changes only when the join is
    // complete. A destination that is one of the files to read is refused before anything
    // is created. A listed source that is missing or a folder is passed over, and named to
    // passedOver. False when stopped: the destination is as it was. With verify, where a
    // checksum file in the first source's folder lists that source (a cut's), each piece
    // it lists and the destination (against its source's line) are checked against it
    // before the destination is replaced: ChecksumVerdict says what was found, and a join
    // that differs replaces nothing (DestinationWritten false).
    // With a sieve, the lines it leaves out are not written (Counts says how many): the
    // destination is then checked against no listing, only the pieces are.
    bool JoinFiles(const QString &destinationName, const QStringList &sources,
                   const std::function<void(const QString &)> &passedOver = {},
                   CopySink *sink = nullptr, bool verify = false, const JoinSieve &sieve = {});

    // The latest sieved join's lines: read, written, left out as repeats and as listed.
    LineSieve::Counts Counts;
    // Says them in a sentence.
    static QString countsText(const LineSieve::Counts &counts);

    // The latest join's check: what it found ("checksum matches (file.sha256)" or what
    // differs; empty when no checksum file lists the first source), and whether every
    // listed piece and the destination match.
    QString ChecksumVerdict;
    bool ChecksumMatches = false;
    bool DestinationWritten = false; // the latest join replaced or made its destination
};
