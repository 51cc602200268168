// DTransform: places a thing relative to its parent (entity local and world
// transforms, cameras, shapes). Three optional parts: position P, rotation R
// and deformation D; a point maps to p * T + P with T = D * R.
//
// The rotation is kept as a matrix, a quaternion, Euler angles or a viewing
// direction, the deformation as a uniform scale, a scale vector or a matrix.
// A setter stores the form it gets and marks only that form valid; other
// forms, T and its inverse are computed on first request and cached (the
// getters are const, the caches mutable). Every change takes a stamp from the
// process-wide counter `timeid`, so that dependants can tell by one signed
// 32-bit comparison whether what they derived is stale.
//
// The object is also a stored format (the motion controller keeps its memory
// image): 224 bytes, the fields below in order, no padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/Matrix33.h"
#include "core/types/Quaternion.h"
#include "core/types/Vector3.h"

namespace zephTypes {

class DTransform {
public:
    // Flags word.
    enum : uint32_t {
        TF_POSITION = 0x1,         // has position
        TF_ROTATION = 0x2,         // has rotation
        TF_DEFORMATION = 0x4,      // has deformation
        TF_TOTAL_VALID = 0x8,      // total matrix T valid
        TF_INVERSE_VALID = 0x10,   // inverse of T valid
        TF_ROTMATRIX_VALID = 0x100,
        TF_EULER_VALID = 0x200,
        TF_QUAT_VALID = 0x400,
        TF_DIRECTION_VALID = 0x800,
        TF_ROT_RESERVED = 0xF000,  // never set; cleared with the rotation forms
        TF_DEFMATRIX_VALID = 0x10000,
        TF_SCALE_VALID = 0x20000,
        TF_SCALENU_VALID = 0x40000,
        TF_DEF_RESERVED = 0x80000, // never set; cleared with the deformation forms
        TF_AZ = 0x100000,          // azimuth may be non-zero
        TF_EL = 0x200000,          // elevation may be non-zero
        TF_TW = 0x400000,          // twist may be non-zero
        TF_NONUNIFORM = 0x1000000, // deformation non-uniform, as last computed
        TF_MIRRORED = 0x2000000,   // reverses handedness

        TF_ROT_FORMS = 0xFF00,
        TF_DEF_FORMS = 0xF0000,
        TF_FORMS = TF_ROT_FORMS | TF_DEF_FORMS,
        TF_ANGLES = TF_AZ | TF_EL | TF_TW,
        TF_PARTS = TF_POSITION | TF_ROTATION | TF_DEFORMATION,
    };

    DTransform();
    DTransform(const DTransform& other);
    // Copies everything (caches included), then stamps anew: a copy always
    // counts as changed.
    DTransform& operator=(const DTransform& other);

    // Process-wide change counter (3D thread only, no lock).
    static uint32_t timeid;
    // The identity transform.
    static const DTransform I;

    // No part; position zeroed; all stamps stamped.
    void Reset();

    // ---- queries --------------------------------------------------------
    bool HasPosition() const { return (flags_ & TF_POSITION) != 0; }
    bool UpdatePosition() const { return HasPosition(); }
    bool HasRotation() const { return (flags_ & TF_ROTATION) != 0; }
    bool HasDeformation() const { return (flags_ & TF_DEFORMATION) != 0; }
    bool HasNUDeform() const { return (flags_ & TF_NONUNIFORM) != 0; }
    bool IsIdentity() const { return (flags_ & TF_PARTS) == 0; }
    bool HasTotalMatrix() const { return (flags_ & (TF_ROTATION | TF_DEFORMATION)) != 0; }
    bool HasInverseMatrix() const { return HasTotalMatrix(); }
    bool IsLeftHanded() const { return (flags_ & TF_MIRRORED) == 0; }
    uint32_t GetFlags() const { return flags_; }

    uint32_t LastChange() const { return change_stamp_; }
    // True when the stamp is newer than t (signed 32-bit difference).
    bool HasChangedSince(uint32_t t) const { return Newer(change_stamp_, t); }
    bool HasMatrixChangedSince(uint32_t t) const { return Newer(matrix_stamp_, t); }
    bool HasRotationChangedSince(uint32_t t) const { return Newer(rotation_stamp_, t); }
    bool HasPositionChangedSince(uint32_t t) const { return Newer(position_stamp_, t); }
    bool HasDeformationChangedSince(uint32_t t) const { return Newer(deformation_stamp_, t); }

    // Compute the form when stale.
    bool UpdateTotalMatrix() const;   // returns rotation or deformation present
    bool UpdateInverseMatrix() const; // likewise
    bool UpdateTotal() const;         // returns any part present
    bool UpdateInverse() const;
    bool UpdateRotationMatrix() const; // return has rotation afterwards
    bool UpdateQuaternion() const;
    bool UpdateEuler() const;
    bool UpdateDirection() const;
    bool UpdateDeformationMatrix() const; // returns has deformation

    // ---- reading the forms (computed when stale) --------------------------
    const Vector3& GetPosition() const { return position_; }
    const Matrix33& GetRotationMatrix() const;
    const Quaternion& GetQuaternion() const;
    const Vector3& GetDirection() const;
    float GetAz() const;
    float GetEl() const;
    float GetTw() const;
    const Matrix33& GetDeformationMatrix() const;
    const Matrix33& GetTotalMatrix() const;
    const Matrix33& GetInverseMatrix() const;
    // T without necessarily storing it: identity, D, R or D * R.
    const Matrix33& GetMatrix() const;

    // Raw storage, no check.
    const Vector3& _Position() const { return position_; }
    float _Az() const { return az_; }
    float _El() const { return el_; }
    float _Tw() const { return tw_; }
    const Quaternion& _Quaternion() const { return quat_; }
    const Vector3& _Direction() const { return rotmatrix_.m[2]; }
    const Matrix33& _RotationMatrix() const { return rotmatrix_; }
    float _Scale() const { return scale_; }
    const Vector3& _ScaleNU() const { return scalenu_; }
    const Matrix33& _DeformationMatrix() const { return defmatrix_; }
    const Matrix33& _TotalMatrix() const { return total_; }
    const Matrix33& _InverseMatrix() const { return inverse_; }

    // Writable forms: computed when stale, then marked as if set now.
    Vector3& GetPositionRef();
    Matrix33& GetRotationMatrixRef();
    Quaternion& GetQuaternionRef();
    Vector3& GetDirectionRef();
    float& GetAzRef();
    float& GetElRef();
    float& GetTwRef();
    Matrix33& GetDeformationMatrixRef();
    Matrix33& GetTotalMatrixRef();

    // ---- position ---------------------------------------------------------
    void SetPosition(const Vector3& v);
    void MoveTo(const Vector3& v) { SetPosition(v); }
    void MoveToX(float v);
    void MoveToY(float v);
    void MoveToZ(float v);
    void MoveBy(const Vector3& v);
    void MoveByX(float v);
    void MoveByY(float v);
    void MoveByZ(float v);
    void MoveRight(float d);
    void MoveLeft(float d) { MoveRight(-d); }
    void MoveUp(float d);
    void MoveDown(float d) { MoveUp(-d); }
    void MoveForward(float d);
    void MoveBack(float d) { MoveForward(-d); }
    void ResetPosition();

    // ---- rotation ---------------------------------------------------------
    void SetRotationMatrix(const Matrix33& m); // m must be a rotation
    void SetQuat(const Quaternion& q);
    void _SetDirection(const Vector3& d);      // taken as given
    void SetDirection(const Vector3& d);       // normalised; d non-zero
    void LookAt(const Vector3& target);        // from the stored position
    void SetAz(float a);
    void SetEl(float a);
    void SetTw(float a);
    void SetEuler(float az, float el, float tw);
    void IncreaseAz(float a);
    void IncreaseEl(float a);
    void IncreaseTw(float a);
    void RotateToAz(float a);
    void RotateToEl(float a);
    void RotateToTw(float a);
    // Turns after the current rotation, about the parent's axes.
    void RotateByAz(float a);
    void RotateByEl(float a);
    void RotateByTw(float a);
    void RotateQuatByAz(float a);
    void RotateQuatByEl(float a);
    void RotateQuatByTw(float a);

    // ---- deformation ------------------------------------------------------
    void SetScale(float s);
    void ScaleTo(float s) { SetScale(s); }
    void SetScaleNU(const Vector3& v);
    void ScaleTo(const Vector3& v) { SetScaleNU(v); }
    void ScaleTo(float x, float y, float z) { SetScaleNU(Vector3(x, y, z)); }
    void ScaleBy(float s);
    void ScaleBy(const Vector3& v);
    void ScaleBy(float x, float y, float z) { ScaleBy(Vector3(x, y, z)); }
    void SetDeformationMatrix(const Matrix33& m);

    // T := m; rotation and deformation then live only in T.
    void SetMatrix(const Matrix33& m);
    void SetTotalMatrix(const Matrix33& m) { SetMatrix(m); }

    // true clears the mirrored bit, false sets it; nothing is stamped.
    void _SetLeftHanded(bool left);

    // ---- mapping ----------------------------------------------------------
    Vector3 TransformPoint(const Vector3& p) const;
    // p * T + P with the stored T: call UpdateTotalMatrix first.
    Vector3 operator()(const Vector3& p) const { return p * total_ + position_; }
    Vector3 operator*(const Vector3& p) const { return (*this)(p); }
    Vector3 BackTransformPoint(const Vector3& p) const;
    Vector3 TransformNormal(const Vector3& n) const;
    Vector3 BackTransformNormal(const Vector3& n) const;
    Vector3 TransformNormalBest(const Vector3& n) const;
    Vector3 BackTransformNormalBest(const Vector3& n) const;

    // Batch forms over arrays with a byte stride (0 means 12).
    void TransformPoints(Vector3* v, int count, int stride = 0) const;
    void TransformPointsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride, int count) const;
    void TransformNormals(Vector3* v, int count, int stride = 0) const;
    void TransformNormalsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride, int count) const;
    void TransformNormalsBest(Vector3* v, int count, int stride = 0) const;
    void BackTransformPoints(Vector3* v, int count, int stride = 0) const;
    void BackTransformPointsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride,
                                    int count) const;
    void BackTransformNormals(Vector3* v, int count, int stride = 0) const;
    void BackTransformNormalsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride,
                                     int count) const;
    void BackTransformNormalsBest(Vector3* v, int count, int stride = 0) const;

    // ---- composition, inversion, decomposition ----------------------------
    // this := A followed by B: p -> (p * T_A + P_A) * T_B + P_B.
    DTransform& Combine(const DTransform& a, const DTransform& b);
    DTransform& CombineRotation(const DTransform& a, const DTransform& b);
    DTransform& CombinePosition(const DTransform& a, const DTransform& b);
    DTransform& CombineDeformation(const DTransform& a, const DTransform& b);
    // Combine unless this was composed after both last changed.
    DTransform& CombineOptimized(const DTransform& a, const DTransform& b);
    DTransform& CombinePositionOptimized(const DTransform& a, const DTransform& b) { return CombinePosition(a, b); }
    DTransform& CombineRotationOptimized(const DTransform& a, const DTransform& b) { return CombineRotation(a, b); }
    DTransform& CombineDeformationOptimized(const DTransform& a, const DTransform& b)
    {
        return CombineDeformation(a, b);
    }
    DTransform& Invert();
    void SetInverse(const DTransform& o);
    void ResetRotation();
    void ResetDeformation();
    void ResetMatrix();
    // Drops negligible parts and snaps tiny values to 0.
    DTransform& Optimize();

    // ---- lazy computations (run when the form's valid bit is clear) -------
    void CalcRotationMatrix() const;
    void CalcQuaternion() const;
    void CalcEuler() const;
    void CalcDirection() const;
    void CalcDeformationMatrix() const;
    void CalcTotalMatrix() const;
    void CalcInverseMatrix() const;

private:
    static bool Newer(uint32_t stamp, uint32_t t) { return static_cast<int32_t>(t - stamp) < 0; }
    static uint32_t NextStamp() { return timeid++; }

    // Marking steps shared by the setters.
    void IPos();
    void IRot(uint32_t formBits);
    void IDef(uint32_t formBits);
    void IMat();
    uint32_t _Invalidate();
    void StampAll();

    bool OnlyTotalMatrix() const { return (flags_ & TF_TOTAL_VALID) && !(flags_ & TF_FORMS); }
    void SplitTotalMatrix() const;
    // Clears angle bits whose angle is nearly zero; returns the bits left.
    uint32_t ActiveAngles() const;
    void CombineRotationStep(const DTransform& a, const DTransform& b);
    void CombinePositionStep(const DTransform& a, const DTransform& b);
    void CombineDeformationStep(const DTransform& a, const DTransform& b);
    void SetMirrored(bool mirrored);

    mutable uint32_t flags_;
    Vector3 position_;
    mutable float az_, el_, tw_;
    mutable Quaternion quat_;
    mutable Matrix33 rotmatrix_; // row 2 doubles as the direction form
    mutable float scale_;
    mutable Vector3 scalenu_;
    mutable Matrix33 defmatrix_;
    mutable Matrix33 total_;
    mutable Matrix33 inverse_;
    uint32_t change_stamp_;
    uint32_t matrix_stamp_;
    uint32_t rotation_stamp_;
    uint32_t position_stamp_;
    uint32_t deformation_stamp_;

    friend struct DTransformLayout;
};

// The stored memory image depends on this layout.
struct DTransformLayout {
    static_assert(sizeof(DTransform) == 224);
    static_assert(offsetof(DTransform, position_) == 4);
    static_assert(offsetof(DTransform, az_) == 16);
    static_assert(offsetof(DTransform, quat_) == 28);
    static_assert(offsetof(DTransform, rotmatrix_) == 44);
    static_assert(offsetof(DTransform, scale_) == 80);
    static_assert(offsetof(DTransform, scalenu_) == 84);
    static_assert(offsetof(DTransform, defmatrix_) == 96);
    static_assert(offsetof(DTransform, total_) == 132);
    static_assert(offsetof(DTransform, inverse_) == 168);
    static_assert(offsetof(DTransform, change_stamp_) == 204);
    static_assert(offsetof(DTransform, deformation_stamp_) == 220);
};

} // namespace zephTypes
