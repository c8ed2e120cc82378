#pragma once
// Lenient reading and exact writing of record fields as JSON.
//
// Records come from shipped files and from servers we do not fully control, so reading never
// throws: a missing key, a null or a value of the wrong type leaves the field at its default,
// and a number in any JSON form (3, 3.0, 3e0) fills a number field of any type. Writing keeps
// 32-bit floats short ("0.1", not "0.100000001490116") while still reading back bit-exact.
#include "platform/FloatText.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Quaverly::Keyfall::JsonFields {

using Json = nlohmann::ordered_json;

// An integer of type T from any JSON number; fractions round to the nearest integer.
// Values outside T's range, non-numbers and non-finite values give nullopt.
template <class T>
std::optional<T> ToInteger(const Json& value) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
            return std::nullopt;
        return static_cast<T>(v);
    }
    if (value.is_number_float()) {
        const double v = std::round(value.get<double>());
        // Compare in double against bounds that are exactly representable (2^63 for int64).
        if (!std::isfinite(v) || v < static_cast<double>(std::numeric_limits<T>::min()) ||
            v >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
            return std::nullopt;
        return static_cast<T>(v);
    }
    return std::nullopt;
}

// A 32-bit float from any JSON number; values beyond float range give nullopt.
inline std::optional<float> ToFloat(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double v = value.get<double>();
    // Halfway between the largest float and 2^128 is where rounding would give infinity; the
    // largest float's own shortest text ("3.4028235e+38") lies just above it but below that.
    const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    if (!std::isfinite(v) || std::fabs(v) >= limit) return std::nullopt;
    return static_cast<float>(v);
}

// The JSON value that prints as the shortest text reading back to exactly this float.
// NaN and infinities have no JSON form and are written as null (read back as the default).
inline Json FromFloat(float value) {
    if (!std::isfinite(value)) return nullptr;
    return Utils::FloatText::ShortestAsDouble(value);
}

// Field readers: the field keeps its current value unless the key holds a usable value.
template <class T>
void Read(const Json& object, const char* key, T& field);

namespace detail {
inline const Json* Find(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Converts one value; false when it does not fit the type.
template <class T>
bool Convert(const Json& value, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return false;
        out = value.get<bool>();
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        const auto v = ToInteger<std::underlying_type_t<T>>(value);
        if (!v) return false;
        out = static_cast<T>(*v);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        const auto v = ToInteger<T>(value);
        if (!v) return false;
        out = *v;
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        const auto v = ToFloat(value);
        if (!v) return false;
        out = *v;
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return false;
        out = value.get<std::string>();
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) return false;
        // An unusable element takes its type's default so that positions (package index,
        // day number) still line up.
        T list;
        list.reserve(value.size());
        for (const auto& element : value) {
            typename T::value_type item{};
            Convert(element, item);
            list.push_back(std::move(item));
        }
        out = std::move(list);
        return true;
    } else {
        // Nested records: their own from_json, which never throws either.
        if (!value.is_object()) return false;
        T record{};
        from_json(value, record);
        out = std::move(record);
        return true;
    }
}

template <class T>
Json ToValue(const T& field) {
    if constexpr (std::is_same_v<T, float>) {
        return FromFloat(field);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(field);
    } else if constexpr (IsVector<T>::value) {
        Json array = Json::array();
        if constexpr (std::is_same_v<typename T::value_type, bool>) {
            for (bool item : field) array.push_back(item);
        } else {
            for (const auto& item : field) array.push_back(ToValue(item));
        }
        return array;
    } else {
        return Json(field);
    }
}
}  // namespace detail

template <class T>
void Read(const Json& object, const char* key, T& field) {
    if (const Json* value = detail::Find(object, key)) detail::Convert(*value, field);
}

template <class T>
void Write(Json& object, const char* key, const T& field) {
    object[key] = detail::ToValue(field);
}

// Whole-text helpers for loaders: nullopt when the text is not a JSON object.
template <class T>
std::optional<T> Parse(std::string_view text) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return std::nullopt;
    T record{};
    from_json(json, record);
    return record;
}

// indent < 0 gives the compact one-line form.
template <class T>
std::string Serialize(const T& record, int indent = -1) {
    Json json;
    to_json(json, record);
    // Replacing invalid UTF-8 keeps a stray byte in a name from making the dump throw.
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace Quaverly::Keyfall::JsonFields
