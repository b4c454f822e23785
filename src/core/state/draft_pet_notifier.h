#pragma once

#include "base/notifier.h"
#include "data/models/pet.h"

namespace tamora {

// The current pet of the whole app. Each setter replaces the state with a copy in which one
// field changed; writers installing a whole pet use set().
class DraftPetNotifier final : public StateNotifier<Pet> {
    Q_OBJECT
public:
    explicit DraftPetNotifier(Pet initial = Pet::defaultPet(), QObject* parent = nullptr)
        : StateNotifier<Pet>(std::move(initial), parent) {}

    void set(Pet pet) { setState(std::move(pet)); }
    void setName(const QString& text) { setState(state().copyWith({.name = text})); }
    void setCategory(PetCategory category) { setState(state().copyWith({.category = category})); }
    void setAge(const QString& text) { setState(state().copyWith({.age = text})); }
    void setPersonality(const QString& text) { setState(state().copyWith({.personality = text})); }
    void setVersion(PetVersion version) { setState(state().copyWith({.version = version})); }
    void setUploadedImages(const QStringList& paths) { setState(state().copyWith({.uploadedImagePaths = paths})); }
    void setAvatarPath(const QString& path) { setState(state().copyWith({.avatarPath = path})); }
};

} // namespace tamora
