#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A hash index from links (non-null pointers) to numbers, in one flat table: open addressing with
// linear probing, at most half full. Opening a project registers every element with the core, tens
// of thousands of them; here each costs one probe into one array, not an allocation and a chain.
template <typename T>
class TvLinkIndex
{
public:
    size_t Size() const { return fCount; }

    // The number under aKey, or null.
    size_t *Find(const T *aKey)
    {
        const size_t slot = slotOf(aKey);
        return slot == npos ? nullptr : &fSlots[slot].fValue;
    }
    bool Contains(const T *aKey) const { return slotOf(aKey) != npos; }

    // Puts aValue under aKey unless the key is there; the number under the key, and whether it was
    // put there now. A null key is never put.
    std::pair<size_t *, bool> Insert(T *aKey, size_t aValue)
    {
        if (!aKey)
            return {nullptr, false};
        if (2 * (fCount + 1) > fSlots.size())
            grow();
        size_t slot = home(aKey);
        while (fSlots[slot].fKey) {
            if (fSlots[slot].fKey == aKey)
                return {&fSlots[slot].fValue, false};
            slot = (slot + 1) & mask();
        }
        fSlots[slot] = {aKey, aValue};
        ++fCount;
        return {&fSlots[slot].fValue, true};
    }

    // Takes the key out; false when it was not there.
    bool Erase(const T *aKey)
    {
        size_t hole = slotOf(aKey);
        if (hole == npos)
            return false;
        // Moves back every entry of the run after the hole that could not be found past it.
        for (size_t next = (hole + 1) & mask(); fSlots[next].fKey; next = (next + 1) & mask()) {
            const size_t wanted = home(fSlots[next].fKey);
            const bool reachable = hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
            if (!reachable) {
                fSlots[hole] = fSlots[next];
                hole = next;
            }
        }
        fSlots[hole] = {};
        --fCount;
        return true;
    }

private:
    struct Slot
    {
        T *fKey = nullptr;
        size_t fValue = 0;
    };
    static constexpr size_t npos = size_t(-1);

    size_t mask() const { return fSlots.size() - 1; }
    // Fibonacci hashing: the top bits of the link times the golden ratio spread aligned addresses.
    size_t home(const T *aKey) const
    {
        return size_t((std::uint64_t(reinterpret_cast<std::uintptr_t>(aKey)) * 0x9E3779B97F4A7C15ull) >> fShift);
    }
    size_t slotOf(const T *aKey) const
    {
        if (fCount == 0 || !aKey)
            return npos;
        for (size_t slot = home(aKey); fSlots[slot].fKey; slot = (slot + 1) & mask())
            if (fSlots[slot].fKey == aKey)
                return slot;
        return npos;
    }
    void grow()
    {
        std::vector<Slot> old = std::move(fSlots);
        const size_t size = old.empty() ? 16 : 2 * old.size();
        fSlots.assign(size, Slot{});
        fShift = 64;
        for (size_t s = size; s > 1; s /= 2)
            --fShift;
        for (const Slot &entry : old)
            if (entry.fKey) {
                size_t slot = home(entry.fKey);
                while (fSlots[slot].fKey)
                    slot = (slot + 1) & mask();
                fSlots[slot] = entry;
            }
    }

    std::vector<Slot> fSlots;
    size_t fCount = 0;
    unsigned fShift = 64;
};
