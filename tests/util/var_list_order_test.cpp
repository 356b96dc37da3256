// SPDX-License-Identifier: MIT
#include "util/frame_utils_p.h"

#include <gtest/gtest.h>

#include <QtCore/QList>
#include <QtCore/QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

// Records keyed by int8 and tagged by int1 with their starting position.
QList<VarItem> MakeList(const std::vector<int32_t> &keys)
{
    QList<VarItem> list;
    for (size_t i = 0; i < keys.size(); ++i) {
        VarItem item;
        item.int1 = static_cast<int32_t>(i);
        item.int8 = keys[i];
        // The text repeats the tag, so a sort that exchanged only some of the fields would leave a
        // record whose two marks disagree.
        item.text1 = QString::number(static_cast<int>(i));
        list.append(item);
    }
    return list;
}

// Reads the order of a list as starting positions, which tells records with equal keys apart where
// the keys could not. The const reference keeps the reading from detaching a shared list.
std::vector<int32_t> Tags(const QList<VarItem> &list)
{
    std::vector<int32_t> tags;
    for (const VarItem &item : list)
        tags.push_back(item.int1);
    return tags;
}

TEST(SortVarList, TableOfOrders)
{
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    // Keys {3, 1, 2} sort to 1, 2, 3, which started at positions 1, 2 and 0, hence the tags {1, 2,
    // 0}.
    const struct {
        const char *name;
        std::vector<int32_t> keys;
        std::vector<int32_t> tags; // starting positions, in the expected order
    } cases[] = {
        {"empty", {}, {}},
        {"single", {42}, {0}},
        {"3 1 2", {3, 1, 2}, {1, 2, 0}},
        {"signed: -5 before 0", {0, -5}, {1, 0}},
        {"signed extremes", {kMax, 0, kMin, -1, 1}, {2, 3, 1, 4, 0}},
        {"equal keys keep their order", {2, 1, 2, 1, 2}, {1, 3, 0, 2, 4}},
        {"all equal", {7, 7, 7}, {0, 1, 2}},
        {"reversed", {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}},
        {"in order", {-1, 0, 0, 5}, {0, 1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<VarItem> list = MakeList(c.keys);
        SortVarList(list);
        EXPECT_EQ(Tags(list), c.tags);
        for (const VarItem &item : list) // each record moved whole
            EXPECT_EQ(item.text1, QString::number(item.int1));
    }
}

TEST(SortVarList, MatchesStableSortOnRandomKeys)
{
    // The fixed seed gives the same keys on every run, so a failing round can be repeated.
    std::mt19937 random(31u);
    std::uniform_int_distribution<int32_t> key(-4, 4); // many equal keys
    for (int round = 0; round < 20; ++round) {
        // Lengths run from 0 to 119, so an empty list may occur as well.
        std::vector<int32_t> keys(random() % 120);
        for (int32_t &k : keys)
            k = key(random);

        // Pairs of key and starting position, compared by key alone: the stable sort then leaves
        // equal keys in the order of their positions, as SortVarList must.
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (size_t i = 0; i < keys.size(); ++i)
            expected.emplace_back(keys[i], static_cast<int32_t>(i));
        std::stable_sort(expected.begin(), expected.end(),
                         [](const std::pair<int32_t, int32_t> &a,
                            const std::pair<int32_t, int32_t> &b) { return a.first < b.first; });
        std::vector<int32_t> expectedTags;
        expectedTags.reserve(expected.size());
        for (const auto &e : expected)
            expectedTags.push_back(e.second);

        QList<VarItem> list = MakeList(keys);
        SortVarList(list);
        ASSERT_EQ(Tags(list), expectedTags) << "round " << round;
    }
}

// An exchange moves list slots, not records: each record keeps its address.
TEST(SortVarList, RecordsStayWhereTheyAre)
{
    QList<VarItem> list = MakeList({5, 3, 9, 1, 3});
    // The addresses hold only while the list is unshared: a copy of it alive during the sort would
    // make the first exchange detach, and the records would be new ones.
    std::vector<const VarItem *> byTag;
    for (const VarItem &item : std::as_const(list))
        byTag.push_back(&item);

    SortVarList(list);

    // Sorted, the keys are 1, 3, 3, 5, 9; the two 3s keep their order, tag 1 before tag 4.
    ASSERT_EQ(Tags(list), (std::vector<int32_t>{3, 1, 4, 0, 2}));
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ(&list.at(i), byTag[list.at(i).int1]) << "position " << i;
}

TEST(SortVarList, SharedListIsLeftInItsOldOrder)
{
    QList<VarItem> list = MakeList({3, 1, 2});
    const QList<VarItem> other = list;
    // Without sharing at the start, the checks below would pass even if the sort never had to
    // detach.
    ASSERT_TRUE(list.isSharedWith(other));

    SortVarList(list);

    EXPECT_EQ(Tags(list), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(Tags(other), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FALSE(list.isSharedWith(other));
    // The records were copied in the Qt manner: their texts are shared.
    for (const VarItem &item : list)
        EXPECT_EQ(item.text1.constData(), other.at(item.int1).text1.constData());
}

// A QList detaches on mutable access, even if nothing is then changed, so the sort has to compare
// through const access and ask for a mutable slot only when two records must change places.
TEST(SortVarList, ListInOrderKeepsSharing)
{
    QList<VarItem> list = MakeList({-3, 0, 0, 8}); // equal keys need no exchange
    const QList<VarItem> other = list;

    SortVarList(list);

    EXPECT_TRUE(list.isSharedWith(other));
    EXPECT_EQ(Tags(list), (std::vector<int32_t>{0, 1, 2, 3}));
}

} // namespace
