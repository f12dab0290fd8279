// The fake seam's tree and its record of what the runs asked: plain data,
// which the case tables build on without the seam itself (fake_fs.cpp).

#include "fake_fs.h"

namespace {

fake_node fake_root{"", entry_kind::directory};
fake_requests requests;
bool has_trash = false;

fake_node* child_named(fake_node* node, const std::string& name)
{
    for (fake_node& child : node->children) {
        if (!child.gone && child.name == name)
            return &child;
    }
    return nullptr;
}

} // namespace

fake_node& fake_tree()
{
    return fake_root;
}

fake_node& fake_entry(const std::string& rel)
{
    fake_node* node = &fake_root;
    for (std::size_t start = 0; start < rel.size();) {
        std::size_t slash = rel.find('/', start);
        std::string name = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        fake_node* child = child_named(node, name);
        node = child != nullptr ? child : &node->add(name);
        start = slash == std::string::npos ? rel.size() : slash + 1;
    }
    return *node;
}

const fake_requests& fake_asked()
{
    return requests;
}

fake_requests& fake_record()
{
    return requests;
}

void reset_fake()
{
    fake_root = fake_node{"", entry_kind::directory};
    requests = {};
    has_trash = false;
}

void set_fake_trash(bool available)
{
    has_trash = available;
}

bool fake_has_trash()
{
    return has_trash;
}

fake_node& fake_node::add(const std::string& child_name, entry_kind child_kind)
{
    children.push_back({});
    children.back().name = child_name;
    children.back().kind = child_kind;
    return children.back();
}
