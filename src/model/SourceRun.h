#pragma once

#include "model/StoreChunk.h"
#include "primitives/SourceFile.h"
#include "primitives/TextFile.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The lines a line store is taking in order from a file: the file the last one came from and
// the reader's number of it, and the run: the last chunk while every line in it was read in
// order from that file, with where its first line starts and how its lines are decorated. The run's
// chunk comes to refer to the file once it is known where its last line ends: when the next line
// starts a chunk.
class SourceRun
{
  public:
    StoreChunk *chunk() const { return m_chunk; }
    // Latin-1 decorations of the run's Latin-1 lines, or false when they are not Latin-1.
    bool narrow() const { return m_narrow; }
    const QByteArray &narrowPrefix() const { return m_narrowPrefix; }
    const QByteArray &narrowSuffix() const { return m_narrowSuffix; }

    // The steady case of whole lines read in order: line is the one after the last, from the
    // run's file, decorated as the run is (the caller's prefix and suffix where they were
    // last seen), and last (the store's last chunk) is the run's.
    bool continues(const StoreChunk *last, const SourceFile *file, qint64 line, QStringView prefix,
                   QStringView suffix) const
    {
        return m_chunk && m_chunk == last && file == m_fileAt && line == m_lastLine + 1 &&
               m_prefix.size() == prefix.size() && m_suffix.size() == suffix.size() &&
               (prefix.isEmpty() || prefix.data() == m_prefixAt) &&
               (suffix.isEmpty() || suffix.data() == m_suffixAt) && !m_file.expired();
    }
    // Lines from first on, up to last, were added in the steady case.
    void linesAdded(qint64 last) { m_lastLine = last; }

    // Line number of file is being added: whether it follows the last line added from the
    // same read of the file (another read, or another file, ends the run and starts anew).
    bool follows(const std::shared_ptr<const SourceFile> &file, qint64 line)
    {
        if (m_file.expired() || m_fileAt != file.get()) {
            endNow();
            m_file = file;
            m_fileAt = file.get();
            m_lastLine = 0;
        }
        const bool follows = line == m_lastLine + 1;
        m_lastLine = line;
        return follows;
    }
    // Whether the run's chunk is last and its lines are decorated with prefix and suffix.
    bool holds(const StoreChunk *last, QStringView prefix, QStringView suffix)
    {
        return m_chunk == last && sameText(m_prefix, m_prefixAt, prefix) &&
               sameText(m_suffix, m_suffixAt, suffix);
    }
    // A run starts with chunk, whose first line starts at begin in the file, read in encoding.
    void start(StoreChunk *chunk, TextEncoding encoding, qint64 begin, QStringView prefix,
               QStringView suffix);
    // Where the run's chunk's lines lie in its file, now that it is known that they end at end;
    // none when the bytes cannot be its lines.
    std::optional<SourceStretch> stretchUpTo(qint64 end) const;

    // A line from a file is being added: the run goes on through the edits that add it.
    void adding(bool on) { m_adding = on; }
    // An edit by any other way: the chunks' lines are no longer all the file's.
    void end()
    {
        if (!m_adding)
            endNow();
    }
    // The run ends whatever is under way.
    void endNow() { m_chunk = nullptr; }
    void clear() { *this = SourceRun(); }

  private:
    // The same text as kept, which was last seen at seenAt: the caller's prefix, line after
    // line, is not compared again. (Were it changed in place, the chunk's checksum would
    // find it.)
    static bool sameText(const QString &kept, const QChar *&seenAt, QStringView view)
    {
        if (kept.size() != view.size())
            return false;
        if (view.isEmpty() || seenAt == view.data())
            return true;
        seenAt = view.data();
        return kept == view;
    }

    StoreChunk *m_chunk = nullptr;
    std::weak_ptr<const SourceFile> m_file; // kept open by whoever reads it
    const SourceFile *m_fileAt = nullptr;   // the same, compared at each line
    qint64 m_lastLine = 0;                  // the reader's number of the last line added
    bool m_adding = false;
    TextEncoding m_encoding = TextEncoding::Utf8;
    qint64 m_begin = 0;
    QString m_prefix, m_suffix;
    const QChar *m_prefixAt = nullptr, *m_suffixAt = nullptr; // where they were last seen
    QByteArray m_narrowPrefix, m_narrowSuffix;                // the same in Latin-1, while they are
    bool m_narrow = false;
};
