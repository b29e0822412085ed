// DumpMessage on large replies, 5 levels deep, from 1,250 to 40,000 fields. Two shapes:
// "tree" spreads the fields over many small nested messages (ten fields each), "wide" puts
// a fifth of them into each of five nested messages. The counters give the field count and
// the text size; the complexity line fits time against the text size.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "PropDump.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// The nesting of every reply built here.
constexpr int kLevels = 5;
// Fields of each small message of the tree shape, beside its children.
constexpr int kLeafFields = 10;

// Ten fields of the four kinds the dump tells apart, one of them several-valued. Here and
// below, adding small values under fresh names cannot fail.
void AddLeafFields(Message* m, int seed)
{
    for (int i = 0; i < kLeafFields; ++i) {
        std::string name = "f" + std::to_string(i);
        switch (i % 4) {
        case 0: {
            std::string text = "value ";
            text += std::to_string(seed + i);
            (void)m->AddString(name.c_str(), text);
            break;
        }
        case 1:
            (void)m->AddInt32(name.c_str(), seed * 31 + i);
            break;
        case 2:
            (void)m->AddInt32(name.c_str(), i);
            (void)m->AddInt32(name.c_str(), -i);
            break;
        default:
            (void)m->AddBool(name.c_str(), true);
            break;
        }
    }
}

// A message with kLeafFields fields and `children` nested messages below it, `levels` deep.
Message Tree(int levels, int children, int* fields, int budget)
{
    Message m(zyl::FourCC("item"));
    AddLeafFields(&m, *fields);
    *fields += kLeafFields;
    if (levels > 1) {
        for (int c = 0; c < children && *fields < budget; ++c) {
            Message child = Tree(levels - 1, children, fields, budget);
            (void)m.AddMessage("child", child);
            *fields += 1;
        }
    }
    return m;
}

// Children of each small message of the tree shape.
constexpr int kChildren = 4;

// About `budget` fields in small messages, 5 levels of nesting under the reply.
Message TreeReply(int budget)
{
    Message reply(zyl::kReply);
    int fields = 0;
    while (fields < budget) {
        Message item = Tree(kLevels - 1, kChildren, &fields, budget);
        (void)reply.AddMessage("result", item);
        fields += 1;
    }
    return reply;
}

// `budget` fields in five nested messages, a fifth in each.
Message WideReply(int budget)
{
    Message inner;
    for (int level = kLevels; level >= 1; --level) {
        Message m{uint32_t(level)};
        for (int i = 0; i < budget / kLevels; ++i) {
            std::string name = "field" + std::to_string(i);
            if (i % 2 == 0) {
                std::string text = "text ";
                text += std::to_string(i);
                (void)m.AddString(name.c_str(), text);
            } else
                (void)m.AddInt32(name.c_str(), i);
        }
        if (level < kLevels)
            (void)m.AddMessage("nested", inner);
        inner = std::move(m);
    }
    Message reply(zyl::kReply);
    (void)reply.AddMessage("result", inner);
    return reply;
}

template <Message (*Make)(int)>
void BM_Dump(benchmark::State& state)
{
    const Message reply = Make(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = DumpMessage(reply, kDumpWhatAsCommand, 0);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetComplexityN(int64_t(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["fields"] = double(state.range(0));
    state.counters["text_bytes"] = double(bytes);
}

// The message operations that the dump makes for each field of one flat message (its name,
// type and count by position, then its value by name) without any text: this shows how much of
// the dump's time is the message's own lookups.
void BM_FieldWalk(benchmark::State& state)
{
    Message flat(zyl::kReply);
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i)
        (void)flat.AddInt32(("field" + std::to_string(i)).c_str(), i);
    for (auto _ : state) {
        int64_t sum = 0;
        const char* name;
        zyl::type_code type;
        int32_t values;
        for (int32_t p = 0; flat.GetInfo(zyl::kAnyType, p, &name, &type, &values) == zyl::kOk;
             ++p) {
            int32_t v = 0;
            (void)flat.FindInt32(name, 0, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(count);
    state.counters["fields"] = double(count);
}

BENCHMARK(BM_FieldWalk)
    ->RangeMultiplier(2)
    ->Range(1250, 40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_Dump, TreeReply)
    ->RangeMultiplier(2)
    ->Range(1250, 40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_Dump, WideReply)
    ->RangeMultiplier(2)
    ->Range(1250, 40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
