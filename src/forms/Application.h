// The forms browser's one application object: its pages, its input source, its hot keys and the
// requests through which pages, controls and actions steer the page loop.
#pragma once

#include "efi/Base.h"

struct ApplicationClass;
struct InputSource;
struct Page;
struct KeyBinding;

struct Application {
    const ApplicationClass* table;
    InputSource* inputSource;
    // Index of the page to show.
    UINT32 currentPage;
    UINT32 pageCount;
    // Entry i is the page of PageTable entry i, or null when that page has no Page object.
    Page** pages;
    UINT64 bindingCount;
    KeyBinding** bindings;
    // 1: rebuild the current page's controls and frames before the next draw.
    UINT8 rebuildRequest;
    // 1: clear the screen before the next draw, then rebuild.
    UINT8 clearRequest;
    // 1: the page loop ends.
    UINT8 exitRequest;
};

// Set while an application exists.
inline Application* TheApplication;
