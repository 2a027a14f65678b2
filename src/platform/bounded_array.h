// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime_error.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace vostry {

// An array with per-dimension lower and upper bounds (inclusive), as the
// engine's state is declared: any index outside them is the runtime's
// subscript error 9, never an unchecked access. An array that has not been
// dimensioned yet has no valid index at all.
template <typename T, std::size_t N> class BoundedArray {
  public:
    struct Bounds {
        long long lower = 0;
        long long upper = -1;
    };

    BoundedArray() {
        dims_.fill(Bounds{0, -1});
        extents_.fill(0);
    }
    explicit BoundedArray(const std::array<Bounds, N>& dims) { ReDim(dims); }

    // Copying or moving keeps the elements; the arrays written to (and the
    // one moved from) count it as a change of shape.
    BoundedArray(const BoundedArray&) = default;
    BoundedArray(BoundedArray&& other) noexcept
        : dims_(other.dims_), extents_(other.extents_), data_(std::move(other.data_)),
          rotation_(other.rotation_), dimensioned_(other.dimensioned_) {
        ++other.shape_;
    }
    BoundedArray& operator=(const BoundedArray& other) {
        if (this != &other) {
            dims_ = other.dims_;
            extents_ = other.extents_;
            data_ = other.data_;
            rotation_ = other.rotation_;
            dimensioned_ = other.dimensioned_;
        }
        ++shape_;
        return *this;
    }
    BoundedArray& operator=(BoundedArray&& other) noexcept {
        if (this != &other) {
            dims_ = other.dims_;
            extents_ = other.extents_;
            data_ = std::move(other.data_);
            rotation_ = other.rotation_;
            dimensioned_ = other.dimensioned_;
            ++other.shape_;
        }
        ++shape_;
        return *this;
    }

    // Re-dimensions the array; every element takes T's default value.
    void ReDim(const std::array<Bounds, N>& dims) {
        std::size_t total = 1;
        for (std::size_t d = 0; d < N; ++d) {
            if (dims[d].upper < dims[d].lower - 1) Raise(err::SubscriptOutOfRange);
            total *= static_cast<std::size_t>(dims[d].upper - dims[d].lower + 1);
        }
        dims_ = dims;
        for (std::size_t d = 0; d < N; ++d)
            extents_[d] = static_cast<std::size_t>(dims[d].upper - dims[d].lower + 1);
        data_.assign(total, T{});
        rotation_ = 0;
        dimensioned_ = true;
        ++shape_;
    }

    // Re-dimensions the last dimension only and keeps the elements whose
    // indexes are still valid.
    void ReDimPreserve(long long newUpper) {
        if (!dimensioned_) Raise(err::SubscriptOutOfRange);
        auto newDims = dims_;
        newDims[N - 1].upper = newUpper;
        BoundedArray copy(newDims);
        copyInto(copy, 0, std::array<long long, N>{});
        *this = std::move(copy);
    }

    void Erase() {
        dims_.fill(Bounds{0, -1});
        extents_.fill(0);
        data_.clear();
        rotation_ = 0;
        dimensioned_ = false;
        ++shape_;
    }

    // Moves everything on by one step of the first index: the block at each
    // first index takes the block of the index below it, from the upper
    // bound down, and the block at the lower bound keeps its elements (a
    // history whose newest entry stays live). Only one block is copied: the
    // blocks are kept as a ring, so the step is cheap however many there are.
    void ShiftFirst() {
        if (!dimensioned_ || data_.empty()) return;
        const std::size_t blocks = blockCount();
        if (blocks < 2) return;
        const std::size_t width = data_.size() / blocks;
        const std::size_t oldFirst = rotation_;
        rotation_ = (rotation_ + blocks - 1) % blocks;
        ++shape_;
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(oldFirst * width), width,
                    data_.begin() + static_cast<std::ptrdiff_t>(rotation_ * width));
    }

    bool IsDimensioned() const noexcept { return dimensioned_; }
    // Changes whenever an element may have moved in memory (the array was
    // re-dimensioned, erased, shifted, assigned or reordered); a pointer
    // taken into the elements stays good while it is unchanged.
    unsigned long long Shape() const noexcept { return shape_; }
    // Bounds of a dimension numbered from 1, as LBound/UBound take them.
    long long LBound(std::size_t dim = 1) const { return bounds(dim).lower; }
    long long UBound(std::size_t dim = 1) const { return bounds(dim).upper; }

    template <typename... I> T& operator()(I... idx) {
        static_assert(sizeof...(I) == N, "wrong number of indexes");
        return data_[offset({static_cast<long long>(idx)...})];
    }
    template <typename... I> const T& operator()(I... idx) const {
        static_assert(sizeof...(I) == N, "wrong number of indexes");
        return data_[offset({static_cast<long long>(idx)...})];
    }

    // Every element in index order (last index fastest). The caller may
    // change the vector's size, so this counts as a change of shape.
    std::vector<T>& Elements() {
        unrotate();
        ++shape_;
        return data_;
    }
    const std::vector<T>& Elements() const {
        unrotate();
        return data_;
    }

  private:
    const Bounds& bounds(std::size_t dim) const {
        if (!dimensioned_ || dim < 1 || dim > N) Raise(err::SubscriptOutOfRange);
        return dims_[dim - 1];
    }

    std::size_t blockCount() const { return extents_[0]; }

    // The position of an index within its dimension. One unsigned compare
    // checks both bounds: an index below the lower bound wraps round to a
    // huge value. An array without dimensions has extents of 0, so every
    // index fails.
    std::size_t position(std::size_t d, long long index) const {
        const auto i = static_cast<std::size_t>(index) - static_cast<std::size_t>(dims_[d].lower);
        if (i >= extents_[d]) Raise(err::SubscriptOutOfRange);
        return i;
    }

    // The engine reads its arrays many times per process-table entry, so
    // this is kept to a compare and a multiply-add per dimension.
    std::size_t offset(const std::array<long long, N>& idx) const {
        std::size_t off = position(0, idx[0]);
        if (rotation_ != 0) {
            off += rotation_;
            if (off >= extents_[0]) off -= extents_[0];
        }
        for (std::size_t d = 1; d < N; ++d)
            off = off * extents_[d] + position(d, idx[d]);
        return off;
    }

    // Puts the blocks of the ring back in index order.
    void unrotate() const {
        if (rotation_ == 0) return;
        ++shape_;
        const std::size_t width = data_.size() / blockCount();
        std::rotate(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(rotation_ * width),
                    data_.end());
        rotation_ = 0;
    }

    void copyInto(BoundedArray& target, std::size_t d, std::array<long long, N> idx) const {
        long long hi = dims_[d].upper;
        if (d == N - 1 && target.dims_[d].upper < hi) hi = target.dims_[d].upper;
        for (long long i = dims_[d].lower; i <= hi; ++i) {
            idx[d] = i;
            if (d + 1 == N)
                target.data_[target.offset(idx)] = data_[offset(idx)];
            else
                copyInto(target, d + 1, idx);
        }
    }

    std::array<Bounds, N> dims_{};
    // The number of valid indexes of each dimension (0 without dimensions).
    std::array<std::size_t, N> extents_{};
    // Mutable so that reading the elements in index order can undo the ring
    // of ShiftFirst; the values seen through the indexes never change.
    mutable std::vector<T> data_;
    // The block that holds the first index's lower bound.
    mutable std::size_t rotation_ = 0;
    bool dimensioned_ = false;
    mutable unsigned long long shape_ = 0;
};

} // namespace vostry
