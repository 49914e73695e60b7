/*
 * Checks in one table how PlacementIndex turns a placement (the end, before or after a member, or
 * a position) into an index within a list. Each row gives the placement, the member being moved if
 * there is one, and the expected index, or none for a refusal.
 */
#include "navdovhost/Placement.h"

#include <gtest/gtest.h>

namespace {

using navdovhost::Placement;

TEST(Placement, IndexAmongTheOtherMembers) {
    CDovXMLItem a(u"A", u"string"), b(u"B", u"string"), c(u"C", u"string"), x(u"X", u"string");
    // x stays out of the list, so a placement beside it has to be refused.
    std::vector<const CDovXMLObj*> list{&a, &b, &c};
    const struct {
        Placement placement;
        const CDovXMLObj* moving;
        // Indexes count from 0 and positions from 1: position 4 among three members gives 3,
        // behind the last, and 5 is refused. With A moving only two others remain, so 4 is already
        // too far.
        std::optional<std::int32_t> index;
    } cases[] = {
        {{Placement::Kind::End, nullptr, 0, {}}, nullptr, -1},
        {{Placement::Kind::Before, &a, 0, {}}, nullptr, 0},
        {{Placement::Kind::After, &c, 0, {}}, nullptr, 3},
        {{Placement::Kind::Index, nullptr, 1, {}}, nullptr, 0},
        {{Placement::Kind::Index, nullptr, 4, {}}, nullptr, 3},
        {{Placement::Kind::Index, nullptr, 5, {}}, nullptr, std::nullopt},
        {{Placement::Kind::Index, nullptr, 0, {}}, nullptr, std::nullopt},
        {{Placement::Kind::Before, &x, 0, {}}, nullptr, std::nullopt},
        // Moving A within its list: counted without A, so "after C" is the end.
        {{Placement::Kind::After, &c, 0, {}}, &a, 2},
        {{Placement::Kind::Before, &c, 0, {}}, &a, 1},
        {{Placement::Kind::Index, nullptr, 3, {}}, &a, 2},
        {{Placement::Kind::Index, nullptr, 4, {}}, &a, std::nullopt},
        {{Placement::Kind::Before, &a, 0, {}}, &a, std::nullopt},
    };
    for (const auto& row : cases) {
        std::string error;
        std::optional<std::int32_t> index =
            navdovhost::PlacementIndex(list, row.moving, row.placement, error);
        EXPECT_EQ(index, row.index)
            << static_cast<int>(row.placement.kind) << " " << row.placement.position;
        // An error text has to come with a refusal and never with an index.
        EXPECT_EQ(error.empty(), index.has_value()) << error;
    }
}

} // namespace
