/*
 * Turns an outline reply message into an Outline and prints its nodes in failure messages. The
 * result carries one array per node property, so node i is put together from element i of each
 * array. ReadOutline therefore checks types and lengths of all the arrays first and fills the
 * output after that.
 */
#include "testsupport/OutlineReply.h"

#include <utility>

#include "messaging/Codes.h"

namespace zyl::test {

std::ostream& operator<<(std::ostream& out, const OutlineNode& n)
{
    return out << "{" << n.name << ", " << n.kind << ", " << n.level << ", " << n.count << ", "
               << (n.complete ? "complete" : "incomplete") << "}";
}

::testing::AssertionResult ReadOutline(const Message& reply, Outline* out)
{
    if (reply.what != kReply)
        return ::testing::AssertionFailure() << "no 'RPLY': " << reply.ToString();
    Message result;
    if (reply.FindMessage(kResultField, &result) != kOk || result.what != FourCC("OUTL"))
        return ::testing::AssertionFailure() << "no 'OUTL' result: " << reply.ToString();
    type_code type = 0;
    int32_t count = 0;
    // The number of names sets the node count that the other arrays are held to.
    if (result.GetInfo("name", &type, &count) != kOk || type != kStringType)
        return ::testing::AssertionFailure() << "no \"name\" strings";
    const std::pair<const char*, type_code> fields[] = {{"kind", kStringType},
                                                        {"level", kInt32Type},
                                                        {"count", kInt32Type},
                                                        {"complete", kBoolType}};
    for (const auto& [field, fieldType] : fields) {
        type_code t = 0;
        int32_t n = 0;
        // With 3 names, a "level" array of 2 entries fails here, before any node is read.
        if (result.GetInfo(field, &t, &n) != kOk || t != fieldType || n != count)
            return ::testing::AssertionFailure() << "\"" << field << "\" does not match \"name\"";
    }
    int32_t flags = 0;
    if (result.GetInfo("truncated", &type, &flags) != kOk || type != kBoolType || flags != 1)
        return ::testing::AssertionFailure() << "not one \"truncated\" flag";
    // Reached after all the shape checks, so a failure return leaves the caller's outline
    // untouched.
    out->nodes.clear();
    for (int32_t i = 0; i < count; ++i) {
        OutlineNode n;
        // A failed EXPECT marks the running test as failed but lets the loop go on.
        EXPECT_EQ(result.FindString("name", i, &n.name), kOk);
        EXPECT_EQ(result.FindString("kind", i, &n.kind), kOk);
        EXPECT_EQ(result.FindInt32("level", i, &n.level), kOk);
        EXPECT_EQ(result.FindInt32("count", i, &n.count), kOk);
        EXPECT_EQ(result.FindBool("complete", i, &n.complete), kOk);
        out->nodes.push_back(n);
    }
    EXPECT_EQ(result.FindBool("truncated", &out->truncated), kOk);
    return ::testing::AssertionSuccess();
}

}  // namespace zyl::test
