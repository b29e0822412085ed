// Writes the seed inputs of fuzz_frame_stream into the directory given: streams of valid
// request and reply frames (a cut seed first), some ending part-way, one with a bad header.
#include <cstdio>
#include <string>

#include "messaging/Frame.h"
#include "messaging/Message.h"

namespace {

using namespace zyl;

// The length field is not set here. A null msg is used for the reply that carries only an error
// status; the other frames keep status 0.
std::string FrameOf(const Message* msg, uint32_t flags, uint64_t serial, uint64_t token,
                    int32_t status = 0)
{
    frame::Header header;
    header.flags = flags;
    header.serial = serial;
    header.token = token;
    header.status = status;
    std::string bytes;
    frame::BuildFrame(header, msg, &bytes);
    return bytes;
}

bool Write(const std::string& dir, const std::string& name, const std::string& stream)
{
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f)
        return false;
    const std::string cut =
        "\x2a\x17\x05\x99\x01\x00\x00\x00";  // the eight bytes that choose the cuts
    const bool ok = std::fwrite(cut.data(), 1, cut.size(), f) == cut.size() &&
                    std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // Its result counts as well, because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// The directory must already exist, since fopen does not create it. Exit status 2 means a wrong
// argument count, 1 that some seed could not be written.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    Message get(kGetProperty);
    (void)get.AddSpecifier("Name");
    Message title(kGetProperty);
    (void)title.AddSpecifier("Title");
    (void)title.AddSpecifier("Window", int32_t(1));
    Message reply(kReply);
    (void)reply.AddString(kResultField, "vantrel-demo");
    const std::string a = FrameOf(&get, frame::kWantsReply, 1, 0);
    const std::string b = FrameOf(&title, frame::kWantsReply, 2, 77);
    // Carries serial 2 like the request in b, as the reply to it would.
    const std::string c = FrameOf(&reply, frame::kIsReply, 2, 0);
    const std::string none = FrameOf(nullptr, frame::kIsReply, 3, 0, int32_t(kErrBadHandler));
    bool ok = Write(dir, "one-request", a);
    // Write stands before "&& ok" so that a failed seed does not keep the later ones from being
    // written.
    ok = Write(dir, "pipelined", a + b + a + b + FrameOf(&get, 0, 9, 0)) && ok;
    ok = Write(dir, "replies", c + none + c) && ok;
    ok = Write(dir, "half-frame", a + b.substr(0, b.size() / 2)) && ok;
    std::string bad = b;
    bad[0] = 'X';
    ok = Write(dir, "bad-magic", a + bad) && ok;
    return ok ? 0 : 1;
}
