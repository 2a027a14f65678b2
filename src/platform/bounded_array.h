#pragma once

#include "platform/runtime_error.h"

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

    BoundedArray() { dims_.fill(Bounds{0, -1}); }
    explicit BoundedArray(const std::array<Bounds, N>& dims) { ReDim(dims); }

    // Re-dimensions the array; every element takes T's default value.
    void ReDim(const std::array<Bounds, N>& dims) {
        std::size_t total = 1;
        for (std::size_t d = 0; d < N; ++d) {
            if (dims[d].upper < dims[d].lower - 1) Raise(err::SubscriptOutOfRange);
            total *= static_cast<std::size_t>(dims[d].upper - dims[d].lower + 1);
        }
        dims_ = dims;
        data_.assign(total, T{});
        dimensioned_ = true;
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
        data_.clear();
        dimensioned_ = false;
    }

    bool IsDimensioned() const noexcept { return dimensioned_; }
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

    // Every element, in storage order (last index fastest).
    std::vector<T>& Elements() noexcept { return data_; }
    const std::vector<T>& Elements() const noexcept { return data_; }

  private:
    const Bounds& bounds(std::size_t dim) const {
        if (!dimensioned_ || dim < 1 || dim > N) Raise(err::SubscriptOutOfRange);
        return dims_[dim - 1];
    }

    std::size_t offset(const std::array<long long, N>& idx) const {
        if (!dimensioned_) Raise(err::SubscriptOutOfRange);
        std::size_t off = 0;
        for (std::size_t d = 0; d < N; ++d) {
            if (idx[d] < dims_[d].lower || idx[d] > dims_[d].upper) Raise(err::SubscriptOutOfRange);
            off = off * static_cast<std::size_t>(dims_[d].upper - dims_[d].lower + 1) +
                  static_cast<std::size_t>(idx[d] - dims_[d].lower);
        }
        return off;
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
    std::vector<T> data_;
    bool dimensioned_ = false;
};

} // namespace vostry
