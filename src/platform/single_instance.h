#pragma once

#include <QObject>

namespace tamora {

// Keeps one running copy of the app per user. The first copy owns the per-user channel; a later
// start hands the running one a request to come forward and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True when this process is now the one running copy. False when another copy answered (it
    // was asked to come forward).
    virtual bool claim() = 0;

Q_SIGNALS:
    // Another start asked the running copy to come forward.
    void activationRequested();
};

} // namespace tamora
