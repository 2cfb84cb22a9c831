// Mini-GOP layout, the reference keeping rule and the buffer needs they imply.
#include "encoder/lookahead/gop.h"
#include "common/picture/lowres.h"

#include <algorithm>
#include <climits>

namespace zolt {

namespace {

void addRun(MiniGop &gop, int lo, int hi, int layer, bool pyramid)
{
    if (lo > hi)
        return;
    if (!pyramid || lo == hi)
    {
        for (int o = lo; o <= hi; o++)
            gop.pic[gop.count++] = { o, ZOLT_TYPE_B, layer, lo - 1, hi + 1 };
        return;
    }
    const int mid = lo + (hi - lo) / 2;
    gop.pic[gop.count++] = { mid, ZOLT_TYPE_BREF, layer, lo - 1, hi + 1 };
    addRun(gop, lo, mid - 1, layer + 1, pyramid);
    addRun(gop, mid + 1, hi, layer + 1, pyramid);
}

struct Coded
{
    int  poc;
    bool referenced;
};

// Coding order of an I picture followed by runs of the given B counts.
std::vector<Coded> codingOrder(const std::vector<int> &runs, bool pyramid)
{
    std::vector<Coded> order = { { 0, true } };
    int anchor = 0;
    for (int b : runs)
    {
        const MiniGop gop = layoutMiniGop(b, pyramid);
        for (int i = 0; i < gop.count; i++)
            order.push_back({ anchor + gop.pic[i].offset, gop.pic[i].type != ZOLT_TYPE_B });
        anchor += b + 1;
    }
    return order;
}

// Pictures coded before one that follow it in output order, at most.
int reorderOf(const std::vector<Coded> &order)
{
    int most = 0;
    for (size_t i = 0; i < order.size(); i++)
    {
        int n = 0;
        for (size_t j = 0; j < i; j++)
            n += order[j].poc > order[i].poc;
        most = std::max(most, n);
    }
    return most;
}

// Plays the coding order through the keeping rule and the output process (a picture leaves for output once
// more than `reorder` wait); returns the most pictures held while one is decoded, that one included.
int bufferOf(const std::vector<Coded> &order, int refs, int reorder)
{
    struct Held
    {
        int  poc;
        bool referenced, waiting;
    };
    std::vector<Held> held;
    int most = 1, maxCoded = INT_MIN, boundary = INT_MIN;
    for (const Coded &c : order)
    {
        if (c.poc > maxCoded)
            boundary = maxCoded;
        std::vector<int> refPocs;
        for (const Held &h : held)
            if (h.referenced)
                refPocs.push_back(h.poc);
        keepReferences(refPocs, boundary, refs);
        for (Held &h : held)
            h.referenced = h.referenced && std::count(refPocs.begin(), refPocs.end(), h.poc);
        held.erase(std::remove_if(held.begin(), held.end(), [](const Held &h) { return !h.referenced && !h.waiting; }),
                   held.end());
        most = std::max(most, (int)held.size() + 1);

        held.push_back({ c.poc, c.referenced, true });
        maxCoded = std::max(maxCoded, c.poc);
        for (;;)
        {
            int waiting = 0;
            Held *first = nullptr;
            for (Held &h : held)
                if (h.waiting)
                {
                    waiting++;
                    if (!first || h.poc < first->poc)
                        first = &h;
                }
            if (waiting <= reorder)
                break;
            first->waiting = false;
        }
    }
    return most;
}

} // namespace

MiniGop layoutMiniGop(int bCount, bool pyramid)
{
    MiniGop gop;
    gop.count = 0;
    bCount = std::min(std::max(bCount, 0), GOP_MAX_BFRAMES);
    gop.pic[gop.count++] = { bCount + 1, ZOLT_TYPE_P, 0, 0, bCount + 1 };
    addRun(gop, 1, bCount, 1, pyramid);
    return gop;
}

void keepReferences(std::vector<int> &refPocs, int boundary, int refs)
{
    std::vector<int> early;
    for (int poc : refPocs)
        if (poc <= boundary)
            early.push_back(poc);
    std::sort(early.begin(), early.end(), std::greater<int>());
    if ((int)early.size() <= refs)
        return;
    const int oldest = early[std::max(refs, 1) - 1];
    refPocs.erase(std::remove_if(refPocs.begin(), refPocs.end(),
                                 [&](int poc) { return poc <= boundary && poc < oldest; }),
                  refPocs.end());
}

DpbNeeds dpbNeeds(int bframes, bool pyramid, int refs)
{
    bframes = std::min(std::max(bframes, 0), GOP_MAX_BFRAMES);
    // every run length repeated long enough to fill the references, and all lengths mixed
    std::vector<std::vector<int>> patterns;
    std::vector<int> mixed;
    for (int b = 0; b <= bframes; b++)
    {
        patterns.push_back(std::vector<int>(refs + 4, b));
        mixed.push_back(bframes - b);
        mixed.push_back(b);
    }
    patterns.push_back(mixed);
    DpbNeeds needs = { 0, 1 };
    for (const std::vector<int> &runs : patterns)
        needs.reorder = std::max(needs.reorder, reorderOf(codingOrder(runs, pyramid)));
    for (const std::vector<int> &runs : patterns)
        needs.pictures = std::max(needs.pictures, bufferOf(codingOrder(runs, pyramid), refs, needs.reorder));
    needs.pictures = std::max(needs.pictures, needs.reorder + 1);
    return needs;
}

} // namespace zolt
