#pragma once
// Type traits shared by the document writer and the session reader.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "wavelark/base/json_record.hpp"
#include "wavelark/model/state_text.hpp"

namespace wavelark::model::detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
// A plug-in state reads and writes as an optional text.
template <> struct is_optional<StateText> : std::true_type {};

template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};

template <class T> struct is_std_array : std::false_type {};
template <class T, std::size_t N> struct is_std_array<std::array<T, N>> : std::true_type {};

template <class T> struct is_pair : std::false_type {};
template <class A, class B> struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T> struct is_text_map : std::false_type {};
template <class T> struct is_text_map<std::map<std::string, T>> : std::true_type {};

template <class T> struct is_id_map : std::false_type {};
template <class T> struct is_id_map<std::map<std::uint64_t, T>> : std::true_type {};

// The copy-on-write parts of the record (shared.hpp): read, written and
// converted as the containers they hold.
template <class T>
concept SharedPart = requires { T::is_shared_part; typename T::container_type; };

template <class T>
inline constexpr bool is_integer_v = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                     !std::is_same_v<T, char> && !std::is_same_v<T, char32_t>;

// The kind's own text in reader messages.
using base::record::integer_kind_name;

}  // namespace wavelark::model::detail
