#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <stdexcept>

// The poppler tools read a PDF the way a fax server would: pdfinfo, pdfimages and pdftoppm.
// A missing tool is a failure with its name, never a skipped check.
class PdfTools
{
public:
    explicit PdfTools(const QByteArray &pdf)
    {
        QFile file(path());
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            throw std::runtime_error("cannot write the PDF for the poppler tools");
    }

    QString path() const { return _dir.filePath(QStringLiteral("fax.pdf")); }

    // The "Pages" and "Page size" lines of pdfinfo.
    QString info() const { return run(QStringLiteral("pdfinfo"), {path()}); }
    // The first image's row of `pdfimages -list`, split in its columns (page num type width
    // height color comp bpc ...).
    QStringList firstImage() const
    {
        const QStringList lines =
                run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path()}).split('\n');
        return lines.value(2).simplified().split(' ');
    }
    int imageCount() const
    {
        const QStringList lines =
                run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path()})
                        .split('\n', Qt::SkipEmptyParts);
        return int(lines.size()) - 2;
    }
    // The embedded image as pdfimages extracts it.
    QImage extractedImage() const
    {
        run(QStringLiteral("pdfimages"),
            {QStringLiteral("-png"), path(), _dir.filePath(QStringLiteral("image"))});
        return QImage(_dir.filePath(QStringLiteral("image-000.png")));
    }
    // The page rendered in grey at 72 dots per inch: one pixel per point.
    QImage rendered() const
    {
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
             QStringLiteral("-singlefile"), path(), _dir.filePath(QStringLiteral("page"))});
        return QImage(_dir.filePath(QStringLiteral("page.pgm")));
    }

private:
    static QString run(const QString &program, const QStringList &arguments)
    {
        const QString executable = QStandardPaths::findExecutable(program);
        if (executable.isEmpty())
            throw std::runtime_error(program.toStdString()
                                     + " is missing: install poppler-utils (scripts/setup.sh)");
        QProcess process;
        process.start(executable, arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            throw std::runtime_error(program.toStdString()
                                     + " failed: " + process.readAllStandardError().toStdString());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QTemporaryDir _dir;
};
