#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tamora {

// The desktop's file picker.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Lets the user choose several files with one of `extensions` ("jpg", "png" …); the local
    // paths in the order chosen, empty when cancelled.
    virtual QCoro::Task<QStringList> pickFiles(QString title, QStringList extensions) = 0;
};

} // namespace tamora
