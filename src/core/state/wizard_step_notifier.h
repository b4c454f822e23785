#pragma once

#include "base/notifier.h"

namespace tamora {

// The creation wizard's step: 0 form, 1 version selection, 2 generating, 3 done.
class WizardStepNotifier final : public StateNotifier<int> {
    Q_OBJECT
public:
    explicit WizardStepNotifier(QObject* parent = nullptr) : StateNotifier<int>(0, parent) {}
    void set(int step) { setState(step); }
    void back() {
        if (state() > 0) setState(state() - 1);
    }
};

} // namespace tamora
