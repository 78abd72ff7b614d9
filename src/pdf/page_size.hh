#pragma once

#include "pdf/rectangle.hh"

namespace tessimo::pdf {

// The named page sizes, in points, lower-left corner at the origin and
// rotation 0. Each is one object for the whole program (constexpr static
// members are inline), so callers may hand out references to them.
struct PageSize {
    static constexpr Rectangle LETTER{0, 0, 612, 792};
    static constexpr Rectangle NOTE{0, 0, 540, 720};
    static constexpr Rectangle LEGAL{0, 0, 612, 1008};
    static constexpr Rectangle A0{0, 0, 2384, 3370};
    static constexpr Rectangle A1{0, 0, 1684, 2384};
    static constexpr Rectangle A2{0, 0, 1190, 1684};
    static constexpr Rectangle A3{0, 0, 842, 1190};
    static constexpr Rectangle A4{0, 0, 595, 842};
    static constexpr Rectangle A5{0, 0, 421, 595};
    static constexpr Rectangle A6{0, 0, 297, 421};
    static constexpr Rectangle A7{0, 0, 210, 297};
    static constexpr Rectangle A8{0, 0, 148, 210};
    static constexpr Rectangle A9{0, 0, 105, 148};
    static constexpr Rectangle A10{0, 0, 74, 105};
    static constexpr Rectangle B0{0, 0, 2836, 4008};
    static constexpr Rectangle B1{0, 0, 2004, 2836};
    static constexpr Rectangle B2{0, 0, 1418, 2004};
    static constexpr Rectangle B3{0, 0, 1002, 1418};
    static constexpr Rectangle B4{0, 0, 709, 1002};
    static constexpr Rectangle B5{0, 0, 501, 709};
    static constexpr Rectangle ARCH_E{0, 0, 2592, 3456};
    static constexpr Rectangle ARCH_D{0, 0, 1728, 2592};
    static constexpr Rectangle ARCH_C{0, 0, 1296, 1728};
    static constexpr Rectangle ARCH_B{0, 0, 864, 1296};
    static constexpr Rectangle ARCH_A{0, 0, 648, 864};
    static constexpr Rectangle FLSA{0, 0, 612, 936};
    static constexpr Rectangle FLSE{0, 0, 612, 936};
    static constexpr Rectangle HALFLETTER{0, 0, 396, 612};
    static constexpr Rectangle _11X17{0, 0, 792, 1224};
    static constexpr Rectangle LEDGER{0, 0, 1224, 792};
};

}  // namespace tessimo::pdf
