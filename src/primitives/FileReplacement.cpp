// How a file's new content takes the place of the old one, decided once for every system: a
// folder refused, a device or pipe written directly, an input kept until the commit, a
// temporary beside the target or, where that cannot be, one elsewhere copied over it. The
// system's steps (FileStream.h, FileReplacement's private part) are the platform layer's.
#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Platform.h"
#include "primitives/SpillFile.h"

#include <QDir>

#include <algorithm>

FileReplacement::FileReplacement(const QString &fileName, const QStringList &inputs)
{
    m_target.m_fileName = fileName;
    if (fileName.isEmpty())
        throw Errors::createError(fileName, PlatformErrors::FileNotFound);
    Target target;
    if (const int error = findTarget(target))
        throw Errors::createError(fileName, error);
    if (target.exists) {
        // Refused before anything is written: the replacement at commit would fail on it
        // too, after the work.
        if (target.folder)
            throw Errors::createError(fileName, PlatformErrors::IsFolder);
        if (target.readOnly)
            throw Errors::createError(fileName, PlatformErrors::AccessDenied);
        m_targetExists = true;
        if (!target.diskFile) {
            m_way = Way::Direct; // written as a shell redirection writes it
            if (const int error = openDirect())
                throw Errors::createError(fileName, error);
            return;
        }
        m_targetIsInput = std::any_of(inputs.begin(), inputs.end(), [&](const QString &input) {
            return isSameFile(input, target);
        });
        // An input is still to be read under its own sharing: the target is held at commit.
        if (!m_targetIsInput)
            if (const int error = holdTarget())
                throw Errors::createError(fileName, error);
    }
    if (const int error = openFolder())
        throw Errors::createError(fileName, error);
    if (!m_targetExists || target.links <= 1) {
        const int error = createTemporaryBeside();
        if (error == 0) {
            if (!m_targetExists || takeOnIdentity())
                return;
            discardTemporary(); // the new file could not be the old one's: written in place
        } else if (!m_targetExists || !refusesName(error)) {
            throw Errors::createError(fileName, error);
        }
    }
    // The folder refuses new names, or the target has other names: the output is made in
    // the temporary folder and copied over the target at commit.
    m_way = Way::InPlace;
    if (const int error = createTemporaryElsewhere())
        throw Errors::createError(
            QDir::toNativeSeparators(TemporaryFolder() + QStringLiteral("/quorvane-save-XXXXXX")),
            error);
}

QuorvaneError FileReplacement::oldTextKeptIn(const QString &backup, int code) const
{
    return QuorvaneError(
        QStringLiteral("Erreur d'écriture dans le flux. \"%1\" could not be put back as it was "
                       "(%2): its old text is whole in \"%3\"")
            .arg(QDir::toNativeSeparators(m_finalName), Errors::systemDescription(code),
                 QDir::toNativeSeparators(backup)),
        code);
}

void FileReplacement::write(const char *data, qint64 size)
{
    FileStream &to = m_way == Way::Direct ? m_target : m_temporary;
    for (qint64 done = 0; done < size;) {
        const qint64 put = to.write(data + done, size - done);
        if (put < 0)
            throw Errors::writeError(to.lastError());
        if (put == 0)
            throw Errors::writeError(PlatformErrors::DiskFull);
        done += put;
    }
    wrote(size);
}

qint64 FileReplacement::copyFrom(FileStream &source, qint64 count, const CopyProgress &progress)
{
    qint64 told = 0;
    return CopyFrom(m_way == Way::Direct ? m_target : m_temporary, source, count,
                    [&](qint64 copied) {
                        wrote(copied - told);
                        told = copied;
                        if (progress)
                            progress(copied);
                    });
}

void FileReplacement::commit()
{
    if (m_way == Way::Direct)
        return;
    const CommitHold held(*this);
    if (m_way == Way::Replace && putTemporaryInPlace())
        return;
    // The folder does not let the target be replaced (a sticky folder, a file of another
    // owner, a folder whose permissions changed): the complete text is copied over it.
    if (m_way == Way::Replace && !m_targetExists)
        throw Errors::writeError();
    copyOverTarget();
    discardTemporary();
}
