#pragma once

#include "platform/file_picker.h"

namespace tamora {

// QFileDialog over the active window.
class QtFilePicker final : public FilePicker {
public:
    QCoro::Task<QStringList> pickFiles(QString title, QStringList extensions) override;
};

} // namespace tamora
