// The fake disk's tree: plain data, which the case tables build on without
// the seam itself (fake_fs.cpp).

#include "fake_fs.h"

namespace {

// Passes over entries that are gone, so a name that a run deleted can be made anew.
fake_node* child_named(fake_node* node, const std::string& name)
{
    for (fake_node& child : node->children) {
        if (!child.gone && child.name == name)
            return &child;
    }
    return nullptr;
}

} // namespace

fake_node& fake_disk::entry(const std::string& rel)
{
    fake_node* node = &root;
    // "A/B" takes two rounds: A with start moved to 2, then B with start at the end. An empty rel
    // takes none and gives the root.
    for (std::size_t start = 0; start < rel.size();) {
        std::size_t slash = rel.find('/', start);
        std::string name = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        fake_node* child = child_named(node, name);
        node = child != nullptr ? child : &node->add(name);
        start = slash == std::string::npos ? rel.size() : slash + 1;
    }
    return *node;
}

fake_node& fake_node::add(const std::string& child_name, entry_kind child_kind)
{
    // A std::list never moves its elements, so references returned earlier stay good.
    children.push_back({});
    children.back().name = child_name;
    children.back().kind = child_kind;
    return children.back();
}
