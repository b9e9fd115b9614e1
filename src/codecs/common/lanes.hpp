// Values side by side in the lanes of a vector: the vocabulary of every
// codec's vector kernels. These are GCC/Clang vector types, whose
// arithmetic is the scalar arithmetic done lane by lane (the build forbids
// contraction into fused multiply-adds), so a kernel gives the same bits on
// every processor, with vector registers or without. Lane i of v is v[i].
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sona {

using f32x2 = float __attribute__((vector_size(8)));
using f32x4 = float __attribute__((vector_size(16)));
using f64x2 = double __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));

// The 16-byte vector of T, for kernels written for float and double alike.
template <class T>
struct Vector16Of;
template <>
struct Vector16Of<float> {
    using type = f32x4;
};
template <>
struct Vector16Of<double> {
    using type = f64x2;
};
template <class T>
using Vector16 = typename Vector16Of<T>::type;

// Lanes read from and written to memory of any alignment.
template <class V, class T>
inline V load_lanes(const T *p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline f32x4 load4(const float *p) { return load_lanes<f32x4>(p); }
inline void store4(float *p, f32x4 v) { std::memcpy(p, &v, sizeof v); }

// v in every lane.
inline f32x4 splat(float v) { return __builtin_shufflevector(f32x4{v}, f32x4{v}, 0, 0, 0, 0); }

// (v[0] + v[1]) + (v[2] + v[3]).
inline float sum4(f32x4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// |v| in every lane (the sign bit cleared).
inline f32x4 abs4(f32x4 v) { return std::bit_cast<f32x4>(std::bit_cast<i32x4>(v) & 0x7FFFFFFF); }

// Lane masks: a lane whose mask is 0 becomes +0, one whose mask is -1 (all
// bits set) is kept.
inline f32x4 masked(f32x4 v, i32x4 mask) {
    return std::bit_cast<f32x4>(std::bit_cast<i32x4>(v) & mask);
}

// Eight floats as two f32x4, lanes 0-3 in lo. (A 32-byte vector type would
// suit AVX2 better, but the baseline x86-64 build splits it through memory.)
struct f32x8 {
    f32x4 lo, hi;
};
inline f32x8 load8(const float *p) { return {load4(p), load4(p + 4)}; }
inline void store8(float *p, f32x8 v) {
    store4(p, v.lo);
    store4(p + 4, v.hi);
}
inline f32x8 operator+(f32x8 a, f32x8 b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline f32x8 operator*(f32x8 a, f32x8 b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline f32x8 operator*(float g, f32x8 b) { return {g * b.lo, g * b.hi}; }
inline f32x8 &operator+=(f32x8 &a, f32x8 b) { return a = a + b; }

}  // namespace sona
