/*
 * Reads a process's resident memory and thread count from /proc/<pid>/status, counts its open
 * descriptors in /proc/<pid>/fd, and reads the live-heap figure in bytes from the heap report
 * file. Alive is set only when status could be opened and the state line shows no zombie.
 * Otherwise the figures keep their defaults, including LiveHeapMiB -1.
 */
#include "tools/soak/TProcessFigures.h"

#include <QDir>
#include <QFile>
#include <QString>

TProcessFigures ReadProcessFigures(pid_t pid, const QString& heapReport) {
    TProcessFigures figures;
    const QString folder = QStringLiteral("/proc/%1").arg(pid);
    QFile status(folder + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return figures;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("State:") && line.contains("Z"))
            return figures; // a zombie holds nothing any more
        if (line.startsWith("VmRSS:"))
            figures.RssMiB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        else if (line.startsWith("Threads:"))
            figures.Threads = line.mid(8).trimmed().toInt();
    }
    figures.OpenFiles = int(QDir(folder + QStringLiteral("/fd"))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                .size());
    QFile heap(heapReport);
    if (!heapReport.isEmpty() && heap.open(QIODevice::ReadOnly))
        figures.LiveHeapMiB = heap.readAll().trimmed().toDouble() / (1024.0 * 1024.0);
    figures.Alive = true;
    return figures;
}
