#include "forms/ListBuffers.h"

#include "core/Memory.h"

namespace {

// A singly linked list: the buffer's bytes follow the node, so one allocation serves both.
struct ListBufferNode {
    ListBufferNode* next;
    UINTN size;
    UINT32 owner;
    UINT32 reserved;
};

ListBufferNode* ListBufferHead;

UINT8* BytesOf(ListBufferNode* node) {
    return reinterpret_cast<UINT8*>(node + 1);
}

} // namespace

UINT8* AllocateListBuffer(UINTN size, UINT32 owner) {
    UINTN total = 0;
    if (!CheckedAdd(size, sizeof(ListBufferNode), &total)) {
        return nullptr;
    }
    auto* node = static_cast<ListBufferNode*>(AllocateZeroedBuffer(total));
    if (node == nullptr) {
        return nullptr;
    }
    node->size = size;
    node->owner = owner;
    node->next = ListBufferHead;
    ListBufferHead = node;
    return BytesOf(node);
}

bool ListBufferHolding(UINT64 at, IfrSpan* rest) {
    for (ListBufferNode* node = ListBufferHead; node != nullptr; node = node->next) {
        UINT64 start = reinterpret_cast<UINTN>(BytesOf(node));
        if (at >= start && at - start < node->size) {
            *rest = IfrSpan{BytesOf(node) + (at - start),
                            static_cast<UINTN>(node->size - (at - start))};
            return true;
        }
    }
    return false;
}

void ReleaseListBuffersOf(UINT32 owner) {
    ListBufferNode** link = &ListBufferHead;
    while (*link != nullptr) {
        ListBufferNode* node = *link;
        if (node->owner != owner) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        FreeAndClear(&node);
    }
}

void ReleaseListBuffers() {
    while (ListBufferHead != nullptr) {
        ListBufferNode* node = ListBufferHead;
        ListBufferHead = node->next;
        FreeAndClear(&node);
    }
}

void ForgetListBuffers() {
    ListBufferHead = nullptr;
}
