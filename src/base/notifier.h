#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <utility>

namespace tamora {

// Declares the one signal every state holder has. Templates cannot carry Q_OBJECT, so the
// signal lives here and StateNotifier<T> derives from it.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Emitted after the held value was replaced by a different one.
    void changed();
};

// Holds one immutable value; observers hear of a new value only when it differs from the old.
template <typename T>
class StateNotifier : public Notifier {
public:
    explicit StateNotifier(T initial = T{}, QObject* parent = nullptr)
        : Notifier(parent), m_state(std::move(initial)) {}

    const T& state() const { return m_state; }

protected:
    // Returns true when the value changed (and observers were told).
    bool setState(T value) {
        if (value == m_state) {
            return false;
        }
        m_state = std::move(value);
        Q_EMIT changed();
        return true;
    }

private:
    T m_state;
};

// A plain state value that any reader may replace.
template <typename T>
class StateValue final : public StateNotifier<T> {
public:
    using StateNotifier<T>::StateNotifier;
    void set(T value) { this->setState(std::move(value)); }
};

// Objects keyed by an id that live as long as somebody holds them: get() hands out a shared
// pointer and keeps only a weak one, so the object dies with its last user.
template <typename Key, typename T>
class Family final {
public:
    template <typename Factory>
    std::shared_ptr<T> get(const Key& key, Factory&& create) {
        auto it = m_items.find(key);
        if (it != m_items.end()) {
            if (auto alive = it->second.lock()) {
                return alive;
            }
        }
        std::shared_ptr<T> made = create(key);
        m_items[key] = made;
        prune();
        return made;
    }

    // The live object for `key`, or null.
    std::shared_ptr<T> find(const Key& key) const {
        auto it = m_items.find(key);
        return it == m_items.end() ? nullptr : it->second.lock();
    }

    std::size_t liveCount() const {
        std::size_t n = 0;
        for (const auto& [key, weak] : m_items) {
            n += weak.expired() ? 0 : 1;
        }
        return n;
    }

private:
    void prune() {
        for (auto it = m_items.begin(); it != m_items.end();) {
            it = it->second.expired() ? m_items.erase(it) : std::next(it);
        }
    }

    std::map<Key, std::weak_ptr<T>> m_items;
};

} // namespace tamora
