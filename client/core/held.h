// An optional record kept on the heap, so that a class can hold one of a type it only
// declares: the core holds the screens' big states this way, and a file that reads one
// includes that record's header. It reads like `std::optional` (emplace, reset, `*`, `->`,
// assignment from a value or from `std::nullopt`); each call needs the full type only where
// it is made, and the holder's destructor where the holder's own is defined.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kh::core {

template <class T>
class Held {
  public:
    Held() = default;
    Held(std::nullopt_t) {}           // NOLINT(google-explicit-constructor): reads as an optional
    Held(std::optional<T>&& value) {  // NOLINT(google-explicit-constructor)
        if (value) held_ = std::make_unique<T>(std::move(*value));
    }
    Held(Held&&) noexcept = default;
    Held& operator=(Held&&) noexcept = default;
    ~Held() = default;

    Held& operator=(std::nullopt_t) {
        held_.reset();
        return *this;
    }
    // Like an optional: a held record is assigned to, an empty holder builds one.
    template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Held> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             std::is_assignable_v<T&, U&&>) Held&
    operator=(U&& value) {
        if (held_)
            *held_ = std::forward<U>(value);
        else
            held_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }

    Held& operator=(std::optional<T>&& value) {
        if (!value)
            held_.reset();
        else
            *this = std::move(*value);
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        held_.reset();
        held_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *held_;
    }
    void reset() noexcept { held_.reset(); }

    bool has_value() const noexcept { return held_ != nullptr; }
    explicit operator bool() const noexcept { return held_ != nullptr; }

    T& operator*() & { return *held_; }
    const T& operator*() const& { return *held_; }
    T&& operator*() && { return std::move(*held_); }
    T* operator->() { return held_.get(); }
    const T* operator->() const { return held_.get(); }

    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Held&>(*this).checked(); }

    friend bool operator==(const Held& held, std::nullopt_t) noexcept { return !held; }

  private:
    T& checked() {
        if (!held_) throw std::bad_optional_access();
        return *held_;
    }

    std::unique_ptr<T> held_;
};

}  // namespace kh::core
