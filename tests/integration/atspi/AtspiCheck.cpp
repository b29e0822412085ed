// atspi-check: reads the accessibility bus directly through libatspi, independently of the
// bridge, so that the tests can compare what the bridge answers with what the applications say.
//
// Usage:
//   atspi-check apps                   one line per accessible application: NAME<TAB>WINDOWS,
//                                      then one line per window: <TAB>TITLE
//   atspi-check tree APP               the application's whole tree, pre-order, one node a line:
//                                      PATH<TAB>INTERNAL-NAME<TAB>ROLE<TAB>CHILDREN, where PATH is
//                                      the window's index and the child indexes below it joined by
//                                      commas, INTERNAL-NAME is the accessible name or else (below
//                                      the windows, which show their title) the role name, and a node that manages its descendants (a table, a
//                                      tree view) is not expanded (CHILDREN 0)
//   atspi-check find APP ROLE [STATE]  the PATH of the first node (pre-order) with that role name
//                                      that is showing and, if given, has that state (e.g.
//                                      "editable")
//   atspi-check text APP PATH          the node's whole text
//   atspi-check value APP PATH         the node's current value, as %g
//   atspi-check states APP PATH        the node's state names, blank-separated
//   atspi-check rows APP PATH          a table's rows (else the node's children), one a line: each
//                                      cell's text (its text where it has one, else its name, else
//                                      its children's texts joined by blanks) joined by tabs
// APP is the application's accessible name (the first with that name). Exit status: 0, 1 when
// something is not there or a call failed (one line on standard error), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <atspi/atspi.h>

namespace {

// A call to an application that is slow to answer fails after this long instead of libatspi's
// default of 25 s: the tests give every run a deadline of their own.
constexpr int kCallTimeoutMs = 5000;

// The GObject references this program takes are dropped with it.
struct Ref {
    explicit Ref(AtspiAccessible* n = nullptr) : node(n) {}
    ~Ref()
    {
        if (node)
            g_object_unref(node);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    AtspiAccessible* node;
};

int Fail(const std::string& what)
{
    std::fprintf(stderr, "atspi-check: %s\n", what.c_str());
    return 1;
}

// Takes ownership of `text` (g_free).
std::string Take(gchar* text)
{
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string Name(AtspiAccessible* node)
{
    return Take(atspi_accessible_get_name(node, nullptr));
}

std::string RoleName(AtspiAccessible* node)
{
    return Take(atspi_accessible_get_role_name(node, nullptr));
}

bool HasState(AtspiAccessible* node, AtspiStateType state)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    if (!set)
        return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

std::vector<std::string> StateNames(AtspiAccessible* node)
{
    std::vector<std::string> names;
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    if (!set)
        return names;
    GArray* states = atspi_state_set_get_states(set);
    GEnumClass* type = G_ENUM_CLASS(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (guint i = 0; states && i < states->len; ++i) {
        GEnumValue* value = g_enum_get_value(type, g_array_index(states, AtspiStateType, i));
        if (value)
            names.push_back(value->value_nick);
    }
    g_type_class_unref(type);
    if (states)
        g_array_free(states, TRUE);
    g_object_unref(set);
    return names;
}

bool StateNamed(AtspiAccessible* node, const std::string& state)
{
    for (const std::string& name : StateNames(node)) {
        if (name == state)
            return true;
    }
    return false;
}

// The application of that accessible name, or null.
AtspiAccessible* FindApp(const std::string& name)
{
    Ref desktop(atspi_get_desktop(0));
    const int count = atspi_accessible_get_child_count(desktop.node, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.node, i, nullptr);
        if (app && Name(app) == name)
            return app;
        if (app)
            g_object_unref(app);
    }
    return nullptr;
}

std::string JoinPath(const std::vector<int>& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i)
        out += (i ? "," : "") + std::to_string(path[i]);
    return out;
}

bool ParsePath(const std::string& text, std::vector<int>* path)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const long index = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || index < 0)
            return false;
        path->push_back(int(index));
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
    return false;
}

// The node at `path` below the application (a new reference), or null.
AtspiAccessible* NodeAt(AtspiAccessible* app, const std::vector<int>& path)
{
    AtspiAccessible* node = app;
    g_object_ref(node);
    for (int index : path) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, index, nullptr);
        g_object_unref(node);
        if (!child)
            return nullptr;
        node = child;
    }
    return node;
}

// One node and, unless it manages its descendants, everything below it.
template <class Visit>
void Walk(AtspiAccessible* node, std::vector<int>* path, Visit& visit)
{
    const bool expand = !HasState(node, ATSPI_STATE_MANAGES_DESCENDANTS);
    const int children = expand ? atspi_accessible_get_child_count(node, nullptr) : 0;
    if (!visit(node, *path, children))
        return;
    for (int i = 0; i < children; ++i) {
        Ref child(atspi_accessible_get_child_at_index(node, i, nullptr));
        if (!child.node)
            continue;
        path->push_back(i);
        Walk(child.node, path, visit);
        path->pop_back();
    }
}

// Walks every window of the application; `visit` returns false to skip a node's children.
template <class Visit>
void WalkApp(AtspiAccessible* app, Visit visit)
{
    const int windows = atspi_accessible_get_child_count(app, nullptr);
    std::vector<int> path;
    for (int w = 0; w < windows; ++w) {
        Ref window(atspi_accessible_get_child_at_index(app, w, nullptr));
        if (!window.node)
            continue;
        path.assign(1, w);
        Walk(window.node, &path, visit);
    }
}

int ListApps()
{
    Ref desktop(atspi_get_desktop(0));
    const int count = atspi_accessible_get_child_count(desktop.node, nullptr);
    for (int i = 0; i < count; ++i) {
        Ref app(atspi_accessible_get_child_at_index(desktop.node, i, nullptr));
        if (!app.node)
            continue;
        const int windows = atspi_accessible_get_child_count(app.node, nullptr);
        std::printf("%s\t%d\n", Name(app.node).c_str(), windows);
        for (int w = 0; w < windows; ++w) {
            Ref window(atspi_accessible_get_child_at_index(app.node, w, nullptr));
            std::printf("\t%s\n", window.node ? Name(window.node).c_str() : "");
        }
    }
    return 0;
}

int PrintTree(AtspiAccessible* app)
{
    WalkApp(app, [](AtspiAccessible* node, const std::vector<int>& path, int children) {
        std::string name = Name(node);
        const std::string role = RoleName(node);
        // A window goes by its title, which may be empty; every node below by a name it has.
        if (name.empty() && path.size() > 1)
            name = role;
        std::printf("%s\t%s\t%s\t%d\n", JoinPath(path).c_str(), name.c_str(), role.c_str(),
                    children);
        return true;
    });
    return 0;
}

int Find(AtspiAccessible* app, const std::string& role, const std::string& state)
{
    std::string found;
    WalkApp(app, [&](AtspiAccessible* node, const std::vector<int>& path, int) {
        if (!found.empty())
            return false;
        if (RoleName(node) == role && HasState(node, ATSPI_STATE_SHOWING) &&
            (state.empty() || StateNamed(node, state)))
            found = JoinPath(path);
        return found.empty();
    });
    if (found.empty())
        return Fail("no showing node with the role \"" + role + "\"" +
                    (state.empty() ? "" : " and the state " + state));
    std::printf("%s\n", found.c_str());
    return 0;
}

int PrintText(AtspiAccessible* node)
{
    AtspiText* text = atspi_accessible_get_text_iface(node);
    if (!text)
        return Fail("the node has no text");
    GError* error = nullptr;
    const int length = atspi_text_get_character_count(text, &error);
    std::string out = error ? "" : Take(atspi_text_get_text(text, 0, length, &error));
    g_object_unref(text);
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        return Fail("reading the text failed: " + message);
    }
    std::printf("%s\n", out.c_str());
    return 0;
}

int PrintValue(AtspiAccessible* node)
{
    AtspiValue* value = atspi_accessible_get_value_iface(node);
    if (!value)
        return Fail("the node has no value");
    GError* error = nullptr;
    const double current = atspi_value_get_current_value(value, &error);
    g_object_unref(value);
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        return Fail("reading the value failed: " + message);
    }
    std::printf("%g\n", current);
    return 0;
}

int PrintStates(AtspiAccessible* node)
{
    std::string line;
    for (const std::string& name : StateNames(node))
        line += (line.empty() ? "" : " ") + name;
    std::printf("%s\n", line.c_str());
    return 0;
}

// A cell's text, as a user sees it: its text where it has one, empty or not (unless it holds
// embedded objects, U+FFFC), else its name, else what its parts say, blank-separated.
std::string CellText(AtspiAccessible* cell)
{
    AtspiText* iface = atspi_accessible_get_text_iface(cell);
    if (iface) {
        const int length = atspi_text_get_character_count(iface, nullptr);
        const std::string text = Take(atspi_text_get_text(iface, 0, length, nullptr));
        g_object_unref(iface);
        if (text.find("\xEF\xBF\xBC") == std::string::npos)
            return text;
    }
    std::string text = Name(cell);
    if (!text.empty())
        return text;
    const int parts = atspi_accessible_get_child_count(cell, nullptr);
    for (int i = 0; i < parts; ++i) {
        Ref part(atspi_accessible_get_child_at_index(cell, i, nullptr));
        if (!part.node)
            continue;
        const std::string said = CellText(part.node);
        if (!said.empty())
            text += (text.empty() ? "" : " ") + said;
    }
    return text;
}

int PrintRows(AtspiAccessible* node)
{
    AtspiTable* table = atspi_accessible_get_table_iface(node);
    if (!table) {
        const int children = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < children; ++i) {
            Ref child(atspi_accessible_get_child_at_index(node, i, nullptr));
            std::printf("%s\n", child.node ? CellText(child.node).c_str() : "");
        }
        return 0;
    }
    const int rows = atspi_table_get_n_rows(table, nullptr);
    const int columns = atspi_table_get_n_columns(table, nullptr);
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) {
            Ref cell(atspi_table_get_accessible_at(table, r, c, nullptr));
            line += (c ? "\t" : "") + (cell.node ? CellText(cell.node) : std::string());
        }
        std::printf("%s\n", line.c_str());
    }
    g_object_unref(table);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: atspi-check apps | tree APP | find APP ROLE [STATE] | text APP "
                         "PATH | value APP PATH"
                         " | states APP PATH | rows APP PATH\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    const bool known = command == "apps" || command == "tree" || command == "find" ||
                       command == "text" || command == "value" || command == "states" ||
                       command == "rows";
    if (!known)
        return Usage();
    if (atspi_init() < 0)
        return Fail("cannot reach the accessibility bus");
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    if (command == "apps")
        return argc == 2 ? ListApps() : Usage();
    if (argc < 3)
        return Usage();
    Ref app(FindApp(argv[2]));
    if (!app.node)
        return Fail(std::string("no accessible application named \"") + argv[2] + "\"");
    if (command == "tree")
        return argc == 3 ? PrintTree(app.node) : Usage();
    if (command == "find")
        return argc == 4 || argc == 5 ? Find(app.node, argv[3], argc == 5 ? argv[4] : "") : Usage();
    std::vector<int> path;
    if (argc != 4 || !ParsePath(argv[3], &path))
        return Usage();
    Ref node(NodeAt(app.node, path));
    if (!node.node)
        return Fail(std::string("no node at ") + argv[3]);
    if (command == "text")
        return PrintText(node.node);
    if (command == "value")
        return PrintValue(node.node);
    if (command == "rows")
        return PrintRows(node.node);
    return PrintStates(node.node);
}
