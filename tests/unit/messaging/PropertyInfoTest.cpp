/*
 * Checks how PropertyInfo is flattened and read back, and how FindMatch looks up an entry. Entry
 * and Sample build suites, Flat turns one into bytes and SameEntries compares two, so a test can
 * judge both the bytes and the members after a round trip. Refused input must yield its error code
 * and leave the object empty. The lookup tests depend on the order of entries in Sample, because
 * FindMatch answers with an index.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WireBytes.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"

namespace zyl {
namespace {

using test::WireBytes;

// Slots beyond the given codes keep their defaults, which the layout test shows to be zero, the
// mark that ends a list. Lengths are not checked here: pass at most kMaxSlots codes per list.
PropertyEntry Entry(const char* name, std::vector<uint32_t> commands,
                    std::vector<uint32_t> specifiers, const char* usage = "", uint32_t extra = 0,
                    std::vector<type_code> types = {})
{
    PropertyEntry e;
    e.name = name;
    for (size_t i = 0; i < commands.size(); ++i)
        e.commands[i] = commands[i];
    for (size_t i = 0; i < specifiers.size(); ++i)
        e.specifiers[i] = specifiers[i];
    e.usage = usage;
    e.extraData = extra;
    for (size_t i = 0; i < types.size(); ++i)
        e.types[i] = types[i];
    return e;
}

PropertyInfo Sample()
{
    // FindMatch's tests expect Title at 0, the View entries at 1 and 2, Frame at 3 and All at 4,
    // so new entries belong at the end. All fills its ten slots in each list, which leaves no room
    // for a closing zero.
    std::vector<PropertyEntry> props = {
        Entry("Title", {kGetProperty, kSetProperty}, {kDirectSpecifier}, "the window's title", 7,
              {kStringType}),
        Entry("View", {kCountProperties}, {kDirectSpecifier}),
        Entry("View", {}, {kIndexSpecifier, kNameSpecifier}, "\xe2\x9c\x93 a child view"),
        Entry("Frame", {kGetProperty}, {}, "", 0xffffffffu, {kRectType}),
        Entry("All", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 1, 2, 3}, "full", 1,
              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
    };
    ValueEntry v;
    v.name = "left";
    v.value = 1;
    v.kind = 2;
    v.usage = "align left";
    v.extraData = 3;
    ValueEntry empty;
    return PropertyInfo(props, {v, empty});
}

std::string Flat(const PropertyInfo& p)
{
    std::string out;
    p.Flatten(&out);
    return out;
}

bool SameEntries(const PropertyInfo& a, const PropertyInfo& b)
{
    // Counts come first because the loops below index b with positions taken from a.
    if (a.CountProperties() != b.CountProperties() || a.CountValues() != b.CountValues())
        return false;
    for (int32_t i = 0; i < a.CountProperties(); ++i) {
        const PropertyEntry& x = a.Properties()[i];
        const PropertyEntry& y = b.Properties()[i];
        if (x.name != y.name || x.usage != y.usage || x.extraData != y.extraData)
            return false;
        // Slots after a closing zero are compared too, so codes that FindMatch never reaches must
        // still survive the trip.
        for (int k = 0; k < PropertyEntry::kMaxSlots; ++k) {
            if (x.commands[k] != y.commands[k] || x.specifiers[k] != y.specifiers[k] ||
                x.types[k] != y.types[k])
                return false;
        }
    }
    for (int32_t i = 0; i < a.CountValues(); ++i) {
        const ValueEntry& x = a.Values()[i];
        const ValueEntry& y = b.Values()[i];
        if (x.name != y.name || x.value != y.value || x.kind != y.kind || x.usage != y.usage ||
            x.extraData != y.extraData)
            return false;
    }
    return true;
}

TEST(PropertyInfo, RoundTripKeepsEveryMember)
{
    const PropertyInfo original = Sample();
    const std::string flat = Flat(original);
    PropertyInfo back;
    ASSERT_EQ(back.Unflatten(kPropertyInfoType, flat.data(), flat.size()), kOk);
    EXPECT_TRUE(SameEntries(original, back));
    EXPECT_EQ(Flat(back), flat);
    EXPECT_EQ(back.TypeCode(), kPropertyInfoType);

    // back still holds five properties and two values here, so counts of 0 show that Unflatten
    // replaces old content instead of adding to it.
    PropertyInfo none;
    const std::string emptyFlat = Flat(none);
    ASSERT_EQ(back.Unflatten(kPropertyInfoType, emptyFlat.data(), emptyFlat.size()), kOk);
    EXPECT_EQ(back.CountProperties(), 0);
    EXPECT_EQ(back.CountValues(), 0);
}

TEST(PropertyInfo, TravelsInASuiteField)
{
    // The suite's bytes travel inside a message that is itself flattened. FindData must return
    // their exact size, because Unflatten refuses trailing bytes.
    const std::string flat = Flat(Sample());
    Message reply(kReply);
    ASSERT_EQ(reply.AddData("messages", kPropertyInfoType, flat.data(), flat.size()), kOk);
    std::string wire;
    reply.Flatten(&wire);
    Message back;
    ASSERT_EQ(back.Unflatten(wire.data(), wire.size()), kOk);
    const void* data;
    ssize_t size;
    ASSERT_EQ(back.FindData("messages", kPropertyInfoType, 0, &data, &size), kOk);
    PropertyInfo info;
    ASSERT_EQ(info.Unflatten(kPropertyInfoType, data, size_t(size)), kOk);
    EXPECT_TRUE(SameEntries(info, Sample()));
}

TEST(PropertyInfo, LayoutMatchesTheDocument)
{
    ValueEntry v;
    v.name = "v";
    v.value = 5;
    v.kind = 6;
    v.usage = "u";
    v.extraData = 7;
    PropertyInfo info({Entry("Title", {kGetProperty}, {kDirectSpecifier}, "use", 9, {kStringType})},
                      {v});
    // After the magic come version 1, one property and one value. Each list takes ten words, here
    // one code and nine zeros, and the types stand after usage and extraData, apart from the other
    // two lists.
    WireBytes expected;
    expected.Raw("ZPRP").U32(1).U32(1).U32(1).Sized("Title").U32(kGetProperty);
    for (int i = 1; i < 10; ++i)
        expected.U32(0);
    expected.U32(kDirectSpecifier);
    for (int i = 1; i < 10; ++i)
        expected.U32(0);
    expected.Sized("use").U32(9).U32(kStringType);
    for (int i = 1; i < 10; ++i)
        expected.U32(0);
    expected.Sized("v").U32(5).U32(6).Sized("u").U32(7);
    EXPECT_EQ(Flat(info), expected.Bytes());
}

TEST(PropertyInfo, MalformedInputIsRefusedAndLeavesItEmpty)
{
    const std::string flat = Flat(Sample());
    const std::string header = WireBytes().Raw("ZPRP").U32(1);
    struct Case {
        const char* label;
        type_code type;
        std::string bytes;
        status_t expected;
    };
    // The expected codes also fix the order of checks: kMaxEntries + 1 properties with nothing
    // behind them give kErrTooLarge, while a count of 1 with nothing behind it gives kErrBadData,
    // so the limit is judged before the remaining length. In the text case, 0xfffffff0 + 16 would
    // wrap to 0 in 32 bits and seem to fit.
    const std::vector<Case> cases = {
        {"wrong type code", kMessageType, flat, kErrBadType},
        {"empty", kPropertyInfoType, "", kErrBadData},
        {"bad magic", kPropertyInfoType, "ZPRQ" + flat.substr(4), kErrBadData},
        {"unknown version", kPropertyInfoType, WireBytes().Raw("ZPRP").U32(9).U32(0).U32(0),
         kErrBadData},
        {"trailing garbage", kPropertyInfoType, flat + "!", kErrBadData},
        {"property count past the end", kPropertyInfoType, WireBytes().Raw(header).U32(1).U32(0),
         kErrBadData},
        {"value count past the end", kPropertyInfoType,
         WireBytes().Raw(header).U32(0).U32(3).Sized("a").U32(1).U32(2).Sized("").U32(3),
         kErrBadData},
        {"counts over the entry limit", kPropertyInfoType,
         WireBytes().Raw(header).U32(PropertyInfo::kMaxEntries + 1).U32(0), kErrTooLarge},
        {"huge counts", kPropertyInfoType,
         WireBytes().Raw(header).U32(0xffffffffu).U32(0xffffffffu), kErrTooLarge},
        {"counts that fit alone but not together", kPropertyInfoType,
         WireBytes().Raw(header).U32(0).U32(1).Sized("").U32(0).U32(0).Sized("").U32(0).Raw(
             std::string(20, '\0')),
         kErrBadData},
        {"text length past the end", kPropertyInfoType,
         WireBytes().Raw(header).U32(0).U32(1).U32(0xfffffff0u).Raw(std::string(16, '\0')),
         kErrBadData},
        {"over the size limit", kPropertyInfoType,
         header + std::string(Message::kMaxFlattenedSize, '\0'), kErrTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts filled, so the zero counts below prove that a failed Unflatten drops earlier
        // content.
        PropertyInfo info = Sample();
        // A copy of exactly the input's length lets a memory checker notice a read past the end; a
        // std::string would have its terminating zero there.
        std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(info.Unflatten(c.type, exact.data(), exact.size()), c.expected);
        EXPECT_EQ(info.CountProperties(), 0);
        EXPECT_EQ(info.CountValues(), 0);
    }
    // Each proper prefix, from 0 bytes to one short of the whole, must be refused.
    for (size_t n = 0; n < flat.size(); ++n) {
        SCOPED_TRACE(n);
        PropertyInfo info;
        std::vector<uint8_t> exact(flat.begin(), flat.begin() + ptrdiff_t(n));
        EXPECT_EQ(info.Unflatten(kPropertyInfoType, exact.data(), exact.size()), kErrBadData);
        EXPECT_EQ(info.CountProperties(), 0);
    }
}

TEST(PropertyInfo, EverySingleByteChangeIsRefusedOrFaithful)
{
    const std::string flat = Flat(PropertyInfo({Entry("A", {kGetProperty}, {1}, "u")}, {}));
    for (size_t pos = 0; pos < flat.size(); ++pos) {
        // Steps of 5 try 52 values per byte. Some change nothing, such as 65 for the name's "A",
        // and then kOk is right.
        for (int value = 0; value < 256; value += 5) {
            std::string changed = flat;
            changed[pos] = char(value);
            PropertyInfo info;
            status_t status = info.Unflatten(kPropertyInfoType, changed.data(), changed.size());
            // An accepted change must reappear when flattened, which shows that reading neither
            // ignores nor normalises that byte.
            if (status == kOk)
                ASSERT_EQ(Flat(info), changed) << pos;
            else
                ASSERT_EQ(info.CountProperties(), 0) << pos;
        }
    }
}

TEST(PropertyInfo, FindMatchChecksNameCommandAndKind)
{
    const PropertyInfo info = Sample();
    struct Case {
        uint32_t command;
        int32_t form;
        const char* property;
        int32_t expected;
    };
    // One entry must satisfy name, command and kind together: View with kGetProperty and
    // kDirectSpecifier gives -1, since entry 1 lacks the command and entry 2 lacks the kind.
    // Command 10 sits in the last slot of All, and 11 checks that a full list ends without a zero.
    const Case cases[] = {
        {kGetProperty, kDirectSpecifier, "Title", 0},
        {kSetProperty, kDirectSpecifier, "Title", 0},
        {kDeleteProperty, kDirectSpecifier, "Title", -1},  // command not listed
        {kGetProperty, kIndexSpecifier, "Title", -1},      // kind not listed
        {kGetProperty, kDirectSpecifier, "title", -1},     // names are case-sensitive
        {kCountProperties, kDirectSpecifier, "View", 1},
        {kGetProperty, kIndexSpecifier, "View", 2},  // empty command list takes any
        {kExecuteProperty, kNameSpecifier, "View", 2},
        {kGetProperty, kDirectSpecifier, "View", -1},
        {kGetProperty, kRangeSpecifier, "Frame", 3},  // empty kind list takes any
        {kSetProperty, kRangeSpecifier, "Frame", -1},
        {10, 3, "All", 4},  // a full list of ten
        {11, 3, "All", -1},
        {1, 7, "All", 4},
        {kGetProperty, kDirectSpecifier, "Missing", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SCOPED_TRACE(c.command);
        Message msg(c.command);
        EXPECT_EQ(info.FindMatch(&msg, 0, nullptr, c.form, c.property), c.expected);
    }
    Message msg(kGetProperty);
    // A null property, a null message and an empty suite all answer -1, like an unknown name.
    EXPECT_EQ(info.FindMatch(&msg, 0, nullptr, kDirectSpecifier, nullptr), -1);
    EXPECT_EQ(info.FindMatch(nullptr, 0, nullptr, kDirectSpecifier, "Title"), -1);
    EXPECT_EQ(PropertyInfo().FindMatch(&msg, 0, nullptr, kDirectSpecifier, "Title"), -1);
}

// A zero ends a list: codes after it are not part of it.
TEST(PropertyInfo, FindMatchStopsAtTheFirstZero)
{
    PropertyEntry e = Entry("P", {kGetProperty, 0, kSetProperty}, {kDirectSpecifier});
    PropertyInfo info({e});
    Message set(kSetProperty);
    EXPECT_EQ(info.FindMatch(&set, 0, nullptr, kDirectSpecifier, "P"), -1);
}

// Found by the fuzzer: a name with a zero byte inside travels unchanged, and a C-string
// property (which stops at that byte) does not match it.
TEST(PropertyInfo, NameWithAZeroByteRoundTripsButDoesNotMatchItsPrefix)
{
    PropertyEntry e = Entry("", {kGetProperty}, {kDirectSpecifier});
    // Assigned after Entry, whose const char* parameter would stop at the zero. The length 11
    // counts Title (5), the zero and Frame (5).
    e.name = std::string("Title\0Frame", 11);
    const std::string flat = Flat(PropertyInfo({e}));
    PropertyInfo back;
    ASSERT_EQ(back.Unflatten(kPropertyInfoType, flat.data(), flat.size()), kOk);
    EXPECT_EQ(back.Properties()[0].name, e.name);
    EXPECT_EQ(Flat(back), flat);
    Message get(kGetProperty);
    // Comparing through c_str() would find these equal; -1 requires comparing the whole 11-byte
    // name.
    EXPECT_EQ(back.FindMatch(&get, 0, nullptr, kDirectSpecifier, "Title"), -1);
}

}  // namespace
}  // namespace zyl
