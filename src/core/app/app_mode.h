#pragma once

#include "base/notifier.h"
#include "data/models/selected_pet_ref.h"

#include <QString>

#include <optional>

namespace tamora {

enum class AppMode { home, auth, setup, plazaDetail, petDetail, pet };
enum class HomeTab { plaza, my };
enum class LoginDestination { my, customize, plazaDetail };
enum class PetDetailOrigin { my };
// Why the pet library was asked to open: the user went there, or a sign-in just succeeded.
enum class PetLibraryEntryReason { browse, postAuth };

QString appModeName(AppMode mode);

// Why the login page is shown and where to continue afterwards.
struct LoginRequest {
    LoginDestination destination = LoginDestination::my;
    HomeTab returnTab = HomeTab::plaza;
    std::optional<QString> plazaId;
    bool operator==(const LoginRequest&) const = default;
};

// Which of the user's own pets the detail page shows.
struct PetDetailRequest {
    SelectedPetRef pet;
    PetDetailOrigin origin = PetDetailOrigin::my;
    bool operator==(const PetDetailRequest&) const = default;
};

// A request to the library page to open or reload; the page handles each serial once.
struct PetLibraryRequest {
    PetLibraryEntryReason reason = PetLibraryEntryReason::browse;
    int serial = 0;
    bool operator==(const PetLibraryRequest&) const = default;
};

// The one value that decides which shell fills the window (and which window personality).
class AppModeNotifier final : public StateNotifier<AppMode> {
    Q_OBJECT
public:
    explicit AppModeNotifier(AppMode initial = AppMode::home, QObject* parent = nullptr)
        : StateNotifier<AppMode>(initial, parent) {}

    AppMode enterHomeMode() { return enter(AppMode::home); }
    AppMode enterAuthMode() { return enter(AppMode::auth); }
    AppMode enterSetupMode() { return enter(AppMode::setup); }
    AppMode enterPlazaDetailMode() { return enter(AppMode::plazaDetail); }
    AppMode enterPetDetailMode() { return enter(AppMode::petDetail); }
    AppMode enterPetMode() { return enter(AppMode::pet); }

private:
    AppMode enter(AppMode mode) {
        setState(mode);
        return mode;
    }
};

} // namespace tamora
