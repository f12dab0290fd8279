#include "sweep/installation.h"

#include "text/fold.h"

#include <new>

namespace {

// A directory answers to a component when its name equals it without
// regard to ASCII letter case; a link to one counts, as the host follows it.
bool answers_to(const dir_entry& e, const char* component)
{
    return (e.kind == entry_kind::directory || e.kind == entry_kind::directory_link) &&
           equals_nocase(e.name, component);
}

struct component_match {
    dir_entry entry{};
    int count = 0;
};

// The entries of l that answer to component; candidates collects their
// relative paths (prefix, a separator, the name) in listing order.
component_match match_component(listing* l, const char* prefix, const char* component, std::string& candidates)
{
    component_match match;
    rewind_listing(l);
    while (const dir_entry* e = next_entry(l)) {
        if (!answers_to(*e, component))
            continue;
        if (match.count++ == 0)
            match.entry = *e;
        if (!candidates.empty())
            candidates += ", ";
        if (prefix != nullptr) {
            candidates += prefix;
            candidates += path_separator;
        }
        candidates += e->name;
    }
    return match;
}

} // namespace

locate_status locate_fixed_directory(listing* start, const char* top, const char* name, fixed_directory& found)
{
    try {
        std::string candidates;
        component_match top_match = match_component(start, nullptr, top, candidates);
        if (top_match.count > 1) {
            found.candidates = candidates;
            return locate_status::ambiguous;
        }
        if (top_match.count == 0)
            return locate_status::missing;
        open_result opened = open_child(start, top_match.entry, true);
        if (opened.status == open_status::out_of_memory)
            return locate_status::out_of_memory;
        // A top directory that cannot be listed cannot show that its
        // component is there, and only once.
        if (opened.opened == nullptr)
            return locate_status::missing;
        candidates.clear();
        std::string top_name = top_match.entry.name;
        component_match match = match_component(opened.opened, top_name.c_str(), name, candidates);
        if (match.count != 1) {
            close_listing(opened.opened);
            if (match.count == 0)
                return locate_status::missing;
            found.candidates = candidates;
            return locate_status::ambiguous;
        }
        found.parent = opened.opened;
        found.entry = match.entry;
        return locate_status::found;
    } catch (const std::bad_alloc&) {
        return locate_status::out_of_memory;
    }
}

void close_fixed_directory(fixed_directory& found)
{
    if (found.parent != nullptr)
        close_listing(found.parent);
    found.parent = nullptr;
}
