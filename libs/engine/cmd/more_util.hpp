#pragma once
// Setting utilities of the command families. Private to the engine library.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/engine/args.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// When `args` holds a JSON number under `arg_key`, stores it clamped to
// lo..hi under `setting_key` in the edit state's values and answers true;
// else stores nothing. The caller has taken the session for change.
inline bool set_clamped_setting(model::EditState& edit, const Json& args, std::string_view arg_key,
                                std::string_view setting_key, double lo, double hi) {
    const Json* v = arg_member(args, arg_key);
    if (!v || !v->is_number()) return false;
    edit.values[std::string(setting_key)] = std::clamp(v->get<double>(), lo, hi);
    return true;
}

}  // namespace wavelark::engine
