#include "primitives/Errors.h"

#include <QFileInfo>
#include <QLocale>

#include <QDir>

QuorvaneError::QuorvaneError(QString message, int systemCode)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_systemCode(systemCode)
{
}

SourceChangedError::SourceChangedError(const QString &fileName, qint64 first, qint64 last)
    : QuorvaneError(
          QStringLiteral("%1 changed on disk after it was read: %2 can no longer be shown")
              .arg(QFileInfo(fileName).fileName(),
                   first == last
                       ? QStringLiteral("line %1").arg(QLocale(QLocale::English).toString(first))
                       : QStringLiteral("lines %1 to %2")
                             .arg(QLocale(QLocale::English).toString(first),
                                  QLocale(QLocale::English).toString(last)))),
      m_fileName(fileName)
{
}

namespace Errors {

QuorvaneError changedSinceLoad(const QString &fileName, qint64 line)
{
    return QuorvaneError(
        QStringLiteral("%1 changed on disk since Open: from line %2 on it no longer holds the "
                       "text Open loaded, so Start stopped there. Open it again before Start")
            .arg(QFileInfo(fileName).fileName(), QLocale(QLocale::English).toString(line)));
}

QString withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

QString systemDescription(int errorCode)
{
    QString text = systemErrorText(errorCode);
    while (!text.isEmpty() && (text.back() <= QChar(' ') || text.back() == QChar('.')))
        text.chop(1);
    return text;
}

// The name completed against the current folder; an empty name stays empty (it names no
// file, not the folder).
static QString absoluteName(const QString &fileName)
{
    if (fileName.isEmpty())
        return fileName;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(fileName)));
}

QuorvaneError openError(const QString &fileName, int errorCode)
{
    return QuorvaneError(QStringLiteral("Impossible d'ouvrir le fichier \"%1\". %2")
                             .arg(absoluteName(fileName), systemDescription(errorCode)));
}

QuorvaneError createError(const QString &fileName, int errorCode)
{
    return QuorvaneError(QStringLiteral("Impossible de créer le fichier \"%1\". %2")
                             .arg(absoluteName(fileName), systemDescription(errorCode)));
}

QuorvaneError readError(int systemCode)
{
    return QuorvaneError(QStringLiteral("Erreur de lecture du flux"), systemCode);
}
QuorvaneError writeError(int systemCode)
{
    return QuorvaneError(QStringLiteral("Erreur d'écriture dans le flux"), systemCode);
}
QuorvaneError encodingError()
{
    return QuorvaneError(QStringLiteral(
        "Aucun mappage pour le caractère Unicode n'existe dans la page de code multi-octet cible"));
}
QuorvaneError memoCapacityError()
{
    return QuorvaneError(QStringLiteral("Le texte dépasse la capacité du mémo"));
}
QuorvaneError conversionError(const QString &text)
{
    return QuorvaneError(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(text));
}
QuorvaneError divisionByZero()
{
    return QuorvaneError(QStringLiteral("Division par zéro"));
}
QuorvaneError floatDivisionByZero()
{
    return QuorvaneError(QStringLiteral("Division par zéro en virgule flottante"));
}
QuorvaneError cannotInsertLine()
{
    return QuorvaneError(QStringLiteral("Impossible d'insérer une ligne"));
}

QuorvaneError outOfMemory()
{
    return QuorvaneError(QStringLiteral("Mémoire insuffisante"));
}

} // namespace Errors
