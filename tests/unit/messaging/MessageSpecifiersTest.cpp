/*
 * Checks the stack of specifiers that a message carries to say which object a request is about.
 * AddSpecifier appends a nested message to one field and makes it current. GetCurrentSpecifier
 * reads the current record, PopSpecifier steps down to the one below, and RewindSpecifiers goes
 * back to the top. Popping only moves an index and removes nothing, so the tests look closely at
 * how that index behaves after adding, removing, copying and flattening.
 */
#include <string>

#include <gtest/gtest.h>

#include "MessageSamples.h"
#include "messaging/Message.h"

namespace zyl {
namespace {

TEST(MessageSpecifiers, EachKindBuildsItsRecord)
{
    Message m(kGetProperty);
    ASSERT_EQ(m.AddSpecifier("Name"), kOk);
    ASSERT_EQ(m.AddSpecifier("Window", 3), kOk);
    ASSERT_EQ(m.AddSpecifier("View", "list"), kOk);
    Message prepared(kReverseIndexSpecifier);
    ASSERT_EQ(kOk, prepared.AddString(kPropertyField, "Item"));
    ASSERT_EQ(kOk, prepared.AddInt32(kIndexField, 1));
    // A ready-made record is stored as it is, whatever its kind; the byte comparison further down
    // confirms that nothing was added or changed.
    ASSERT_EQ(m.AddSpecifier(prepared), kOk);

    EXPECT_TRUE(m.HasSpecifiers());
    type_code type;
    int32_t count;
    ASSERT_EQ(m.GetInfo(kSpecifiersField, &type, &count), kOk);
    EXPECT_EQ(type, kMessageType);
    EXPECT_EQ(count, 4);

    Message spec;
    std::string s;
    int32_t i;
    ASSERT_EQ(m.FindMessage(kSpecifiersField, 0, &spec), kOk);
    EXPECT_EQ(spec.what, kDirectSpecifier);
    // A direct specifier holds the property name and nothing else; the index form below adds
    // exactly one more field.
    EXPECT_EQ(spec.CountNames(kAnyType), 1);
    ASSERT_EQ(kOk, spec.FindString(kPropertyField, &s));
    EXPECT_EQ(s, "Name");

    ASSERT_EQ(m.FindMessage(kSpecifiersField, 1, &spec), kOk);
    EXPECT_EQ(spec.what, kIndexSpecifier);
    EXPECT_EQ(spec.CountNames(kAnyType), 2);
    ASSERT_EQ(kOk, spec.FindString(kPropertyField, &s));
    EXPECT_EQ(s, "Window");
    ASSERT_EQ(spec.FindInt32(kIndexField, &i), kOk);
    EXPECT_EQ(i, 3);

    ASSERT_EQ(m.FindMessage(kSpecifiersField, 2, &spec), kOk);
    EXPECT_EQ(spec.what, kNameSpecifier);
    ASSERT_EQ(kOk, spec.FindString(kPropertyField, &s));
    EXPECT_EQ(s, "View");
    ASSERT_EQ(spec.FindString(kNameField, &s), kOk);
    EXPECT_EQ(s, "list");

    ASSERT_EQ(m.FindMessage(kSpecifiersField, 3, &spec), kOk);
    EXPECT_EQ(test::Flat(spec), test::Flat(prepared));

    // The index is kept beside the fields, not as one.
    EXPECT_EQ(m.CountNames(kAnyType), 1);
}

TEST(MessageSpecifiers, NullTextsAreRefused)
{
    Message m;
    EXPECT_EQ(m.AddSpecifier(static_cast<const char*>(nullptr)), kErrBadValue);
    EXPECT_EQ(m.AddSpecifier(nullptr, 1), kErrBadValue);
    // Both texts are checked before anything is stored, so a good property with a null name leaves
    // no half-built record.
    EXPECT_EQ(m.AddSpecifier("View", static_cast<const char*>(nullptr)), kErrBadValue);
    EXPECT_FALSE(m.HasSpecifiers());
}

// A text past the 16 MiB frame cap is refused whole, not left out of a record that goes anyway.
TEST(MessageSpecifiers, TextsPastTheFrameCapAreRefused)
{
    // One character past 16 MiB, or 16777217 in all. Each form of AddSpecifier is tried, and the
    // last one has the oversized text in the name instead of the property.
    const std::string huge((16u << 20) + 1, 't');
    Message m;
    EXPECT_EQ(m.AddSpecifier(huge.c_str()), kErrTooLarge);
    EXPECT_EQ(m.AddSpecifier(huge.c_str(), 1), kErrTooLarge);
    EXPECT_EQ(m.AddSpecifier(huge.c_str(), "name"), kErrTooLarge);
    EXPECT_EQ(m.AddSpecifier("View", huge.c_str()), kErrTooLarge);
    EXPECT_FALSE(m.HasSpecifiers());
}

TEST(MessageSpecifiers, AFieldOfAnotherTypeBlocksSpecifiers)
{
    Message m;
    // A field holds values of one type, so a string under the reserved name keeps specifier
    // records out. HasSpecifiers must then answer false although a field of that name exists.
    ASSERT_EQ(kOk, m.AddString(kSpecifiersField, "not a record"));
    EXPECT_EQ(m.AddSpecifier("Name"), kErrBadType);
    EXPECT_FALSE(m.HasSpecifiers());
    int32_t index;
    EXPECT_EQ(m.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
}

// The receiver walks the stack from the top (the record added last) down.
TEST(MessageSpecifiers, CurrentPopAndRewind)
{
    Message m(kGetProperty);
    // The value 99 is a marker: a failed call must not write to its outputs.
    int32_t index = 99;
    EXPECT_EQ(m.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
    EXPECT_EQ(index, 99);
    EXPECT_EQ(m.PopSpecifier(), kErrBadScriptSyntax);

    ASSERT_EQ(kOk, m.AddSpecifier("View", "list"));
    ASSERT_EQ(kOk, m.AddSpecifier("Window", 1));
    ASSERT_EQ(kOk, m.AddSpecifier("Frame"));

    // Listed in the order they should be met. "View" was added first and has index 0, so it comes
    // last.
    const struct {
        int32_t index;
        int32_t what;
        const char* property;
    } expected[] = {
        {2, int32_t(kDirectSpecifier), "Frame"},
        {1, int32_t(kIndexSpecifier), "Window"},
        {0, int32_t(kNameSpecifier), "View"},
    };
    // The second round shows that popping destroyed nothing: after a rewind the same three records
    // come back in the same order.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto& e : expected) {
            Message spec;
            int32_t what = 0;
            const char* property = nullptr;
            ASSERT_EQ(m.GetCurrentSpecifier(&index, &spec, &what, &property), kOk);
            EXPECT_EQ(index, e.index);
            EXPECT_EQ(what, e.what);
            EXPECT_STREQ(property, e.property);
            EXPECT_EQ(spec.what, uint32_t(e.what));
            // Popping the last record, at index 0, still succeeds and leaves no current one. Only
            // the next pop, after the loop, is an error.
            ASSERT_EQ(m.PopSpecifier(), kOk);
        }
        EXPECT_EQ(m.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
        EXPECT_EQ(m.PopSpecifier(), kErrBadScriptSyntax);
        m.RewindSpecifiers();
    }
}

// The property pointer lives in the message itself, not in the copy handed out.
TEST(MessageSpecifiers, PropertyPointerOutlivesTheCopy)
{
    Message m;
    ASSERT_EQ(kOk, m.AddSpecifier("Title"));
    const char* property = nullptr;
    {
        // The inner scope destroys the copy before the pointer is read; a pointer into the copy
        // would dangle here.
        Message spec;
        ASSERT_EQ(m.GetCurrentSpecifier(nullptr, &spec, nullptr, &property), kOk);
    }
    EXPECT_STREQ(property, "Title");
    // Every output is optional, and a caller may pass null for those it does not need.
    ASSERT_EQ(m.GetCurrentSpecifier(nullptr, nullptr, nullptr, &property), kOk);
    EXPECT_STREQ(property, "Title");
}

// A prepared record whose property is missing cannot be resolved.
TEST(MessageSpecifiers, RecordWithoutPropertyIsNotUsable)
{
    Message m;
    Message bare(kIdSpecifier);
    ASSERT_EQ(kOk, bare.AddInt32(kIdField, 5));
    // Adding does not check the record's contents, so the missing property is only noticed when
    // the record is read.
    ASSERT_EQ(m.AddSpecifier(bare), kOk);
    int32_t index = -5;
    EXPECT_EQ(m.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
    EXPECT_EQ(index, -5);
}

TEST(MessageSpecifiers, AddingAfterPopPointsAtTheNewTop)
{
    Message m;
    ASSERT_EQ(kOk, m.AddSpecifier("A"));
    ASSERT_EQ(kOk, m.AddSpecifier("B"));
    ASSERT_EQ(kOk, m.PopSpecifier());
    ASSERT_EQ(kOk, m.PopSpecifier());
    ASSERT_EQ(kOk, m.AddSpecifier("C"));
    int32_t index;
    const char* property;
    ASSERT_EQ(m.GetCurrentSpecifier(&index, nullptr, nullptr, &property), kOk);
    // The popped records "A" and "B" still occupy 0 and 1, so "C" lands at 2. Adding makes the new
    // top current even when the stack had been walked to its end.
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(property, "C");
}

TEST(MessageSpecifiers, RemovingTheFieldDropsTheIndex)
{
    Message m;
    ASSERT_EQ(kOk, m.AddSpecifier("A"));
    ASSERT_EQ(m.RemoveName(kSpecifiersField), kOk);
    int32_t index;
    EXPECT_EQ(m.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
    // With no records left, rewinding has nothing to point at and must not bring back an old
    // index.
    m.RewindSpecifiers();
    EXPECT_EQ(m.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
    Message back;
    // Flat is called twice, but both temporary strings live until the end of the statement, so the
    // data pointer remains valid during the read.
    ASSERT_EQ(back.Unflatten(test::Flat(m).data(), test::Flat(m).size()), kOk);
}

// The current index travels in the flattened form, and copies keep it.
TEST(MessageSpecifiers, IndexTravelsAndIsCopied)
{
    Message m(kGetProperty);
    ASSERT_EQ(kOk, m.AddSpecifier("View", 0));
    ASSERT_EQ(kOk, m.AddSpecifier("Window", "Main"));
    ASSERT_EQ(kOk, m.AddSpecifier("Frame"));
    // Moves the index from 2 to 1, so a decoder that simply started at the top would give "Frame"
    // instead of "Window".
    ASSERT_EQ(kOk, m.PopSpecifier());

    const std::string flat = test::Flat(m);
    Message back;
    ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), kOk);
    int32_t index;
    const char* property;
    ASSERT_EQ(back.GetCurrentSpecifier(&index, nullptr, nullptr, &property), kOk);
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(property, "Window");

    Message copy(m);
    ASSERT_EQ(copy.GetCurrentSpecifier(&index), kOk);
    EXPECT_EQ(index, 1);

    // Nested messages keep their own index.
    Message outer;
    ASSERT_EQ(kOk, outer.AddMessage("request", m));
    Message inner;
    ASSERT_EQ(outer.FindMessage("request", &inner), kOk);
    ASSERT_EQ(inner.GetCurrentSpecifier(&index), kOk);
    EXPECT_EQ(index, 1);

    // Two more pops take the index from 1 through 0 to none at all. That state has to travel too:
    // the receiver finds no current record, yet still has all three and can rewind to index 2.
    ASSERT_EQ(kOk, m.PopSpecifier());
    ASSERT_EQ(kOk, m.PopSpecifier());
    Message done;
    ASSERT_EQ(done.Unflatten(test::Flat(m).data(), test::Flat(m).size()), kOk);
    EXPECT_EQ(done.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
    done.RewindSpecifiers();
    ASSERT_EQ(done.GetCurrentSpecifier(&index), kOk);
    EXPECT_EQ(index, 2);
}

}  // namespace
}  // namespace zyl
