#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QuorvaneError;

// The folder every temporary file of the program goes to: TMPDIR as it is set (on Windows
// the system's temporary folder), else the system's default. Never another folder: one that
// is missing or no folder makes a temporary fail there, named in the error.
QString TemporaryFolder();

// A private scratch file that holds what does not need to stay in memory. It is created on
// first use in the temporary folder and removed by the system when the program ends, however
// it ends (nameless from the start on Linux, deleted on close on Windows).
//
// Appends are written behind the caller's back: they are gathered in blocks that a thread of
// the file's own writes while the caller goes on, so the system's copy of the bytes costs the
// caller nothing. Bytes not yet in the file are read from those blocks. When a write fails
// (a full disk), the blocks not written stay in memory, every later append fails, and reads
// go on giving back every byte appended before.
class SpillFile
{
  public:
    SpillFile();
    ~SpillFile();
    SpillFile(SpillFile &&other) noexcept;
    SpillFile &operator=(SpillFile &&other) noexcept;

    // Takes size bytes after everything appended before; where they start, or -1 when the
    // file cannot be made or an earlier write failed (a full disk).
    qint64 append(const char *data, qint64 size);
    // Reads size bytes appended before at offset; false when the system read fails.
    bool read(qint64 offset, char *data, qint64 size) const;
    qint64 size() const { return m_end; } // bytes appended since it was made or cleared
    // Forgets everything appended, giving the space back.
    void clear();

    // Why the last append or read failed, naming the file and the system's reason: the
    // create error for a file that could not be made, else "FOLDER/quorvane-XXXXXX: Erreur
    // d'écriture dans le flux. (No space left on device)" (or the read error).
    QuorvaneError failure() const;

  private:
    class Writer;

    // In the platform layer: the file made in folder (-1 and the system's error code when
    // it cannot be), closed, written and read (0, or the system's error code).
    static qintptr create(const QString &folder, int &error);
    static void release(qintptr handle);
    static int writeAt(qintptr handle, qint64 offset, const char *data, qint64 size);
    static int readAt(qintptr handle, qint64 offset, char *data, qint64 size);

    std::unique_ptr<Writer> m_writer; // with the file, made on the first append
    qint64 m_end = 0;
    QString m_folder;      // where the file is or was to be made
    int m_createError = 0; // the file could not be made
    mutable int m_readError = 0;
};

// A large block of zeroed memory for a table probed at random (in the platform layer): on
// Linux in huge pages where the system gives them, so that a probe costs one cache miss
// rather than a page-table walk too. Null when the system has no room.
void *AllocateTableMemory(size_t bytes);
void ReleaseTableMemory(void *memory, size_t bytes);
// Gives the system back the pages of memory freed inside the heap (Linux: the allocator keeps
// them, and a long run that frees chunk after chunk between small blocks that stay would grow
// by them); nothing where the system's allocator gives them back itself.
void ReleaseFreedMemory();
// Has the system give such memory its pages now, leaving what it holds as it is: run on a
// thread of its own while the table is in use, so that the first write to each page does
// not wait for the system to clear it. Nothing where the system has no such request.
void PrefaultTableMemory(void *memory, size_t bytes);
