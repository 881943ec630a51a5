#pragma once

// A workbook as a real spreadsheet reader sees it: openpyxl, run by read_workbook.py beside
// this file (the test target defines READ_WORKBOOK_SCRIPT), its view as JSON.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <clocale>
#include <optional>

struct WorkbookReading
{
    std::optional<QJsonObject> book; // nullopt: not read, see problem
    QString problem;
    bool readerMissing = false; // no /usr/bin/python3 or no openpyxl: the test skips
    QByteArray json;            // the reader's output as it came
};

// `ends`: each sheet's first rows, its size and its last row only (read_workbook.py).
// `environment`: variables for the reader's process (LANG...).
inline WorkbookReading
readWorkbook(const QString &file, bool ends = false,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    WorkbookReading r;
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python)) {
        r.readerMissing = true;
        r.problem = QStringLiteral("no /usr/bin/python3 (Debian's python3, with python3-openpyxl)");
        return r;
    }
    QStringList args{QStringLiteral(READ_WORKBOOK_SCRIPT), file};
    if (ends)
        args << QStringLiteral("--ends");
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(python, args);
    if (!p.waitForFinished(120000)) {
        r.problem = QStringLiteral("the reader did not finish: ") + p.errorString();
        return r;
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 3) {
        r.readerMissing = true;
        r.problem = QStringLiteral("openpyxl is missing (package python3-openpyxl)");
        return r;
    }
    r.json = p.readAllStandardOutput();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.json, &error);
    if (p.exitCode() != 0 || !doc.isObject()) {
        r.problem = QStringLiteral("the reader failed (exit %1): %2 %3")
                        .arg(p.exitCode())
                        .arg(QString::fromUtf8(p.readAllStandardError()), error.errorString());
        return r;
    }
    r.book = doc.object();
    return r;
}

// Locales the machine may not have installed ("de_DE.UTF-8"), compiled from glibc's sources
// (package locales) into `folder`, for LOCPATH to name. False when localedef or the sources
// are missing.
inline bool compileLocales(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        const QString source = name.section(QLatin1Char('.'), 0, 0);
        QProcess p;
        p.start(QStringLiteral("localedef"),
                {QStringLiteral("-i"), source, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                 QDir(folder).filePath(name)});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return false;
    }
    return true;
}

// This thread's C numeric locale set to `name` while it lives (LOCPATH must name where it
// was compiled); `holds()` says whether it took.
class NumericLocale
{
public:
    explicit NumericLocale(const char *name)
    {
        if (const char *old = std::setlocale(LC_NUMERIC, nullptr))
            m_old = old;
        m_holds = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_old.constData()); }
    NumericLocale(const NumericLocale &) = delete;
    NumericLocale &operator=(const NumericLocale &) = delete;
    bool holds() const { return m_holds; }

private:
    QByteArray m_old = "C";
    bool m_holds = false;
};
