#pragma once
// A text that carries its Thai beside its English. Every other interface
// text is English in the code and gets its Thai from the catalogue
// (libs/i18n); this type is for a window whose texts are its own and may
// not be the catalogue's: the report window, a component the maker's
// programs share, shows "Title" as "หัวข้อ" where this program's catalogue
// has "ชื่อเรื่อง" (the score dialog's), and the catalogue holds one Thai
// text per English one.

namespace wavelark::base {

struct BilingualText {
    const char* en;
    const char* th;
    const char* in(bool thai) const { return thai ? th : en; }
};

}  // namespace wavelark::base
