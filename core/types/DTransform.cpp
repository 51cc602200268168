// DTransform: lazy conversion between the forms of a transform, the setters'
// flag and stamp effects, mapping, composition, inversion and the split of a
// total matrix back into rotation and deformation.
#include "core/types/DTransform.h"

#include <cmath>
#include <cstring>

namespace zephTypes {

// Keeps a 3D transform as a position plus a matrix T = D * R for row vectors: a point is deformed,
// rotated, then moved, p * T + position. Rotation, deformation, T and its inverse are cached, and
// bits in flags_ tell which forms are current. A typical setter writes one form and calls IPos,
// IRot, IDef or IMat to update the bits and take new stamps; a getter runs a Calc method when its
// bit is missing. The Calc methods are const yet write the caches and flags_, so even reading a
// shared object modifies it, though the stamps stay. CombineOptimized compares those stamps to
// skip repeated work.
uint32_t DTransform::timeid = 0;
const DTransform DTransform::I;

namespace {

// Squared row lengths and the "all nearly equal" test of a split.
struct RowLengths {
    // Squares are enough for the comparisons below; callers take the root of an entry when they
    // need the scale itself.
    float s[3];
    explicit RowLengths(const Matrix33& m) : s{m[0].SqrLength(), m[1].SqrLength(), m[2].SqrLength()} {}
    // Rows 1 and 2 are each compared with row 0, so squared lengths 4, 4, 4 are uniform and 1, 4,
    // 9 are not.
    bool Uniform() const { return _feqz(s[0] - s[1]) && _feqz(s[0] - s[2]); }
    bool Unit(int i) const { return _feqz(s[i] - 1.0f); }
};

// Calls f on every element of a strided array (stride 0 means 12 bytes).
template <class F>
void ForEach(Vector3* v, int count, int stride, F f)
{
    if (!v)
        return;
    // The stride counts bytes, not elements: 32 visits offsets 0, 32, 64, so vectors inside larger
    // records can be mapped in place. A count of zero or less does nothing.
    const std::ptrdiff_t step = stride ? stride : static_cast<int>(sizeof(Vector3));
    auto* p = reinterpret_cast<unsigned char*>(v);
    for (int i = 0; i < count; ++i, p += step) {
        Vector3 x;
        // Copying through a local lets the vector sit at an unaligned address, and the bytes
        // between two elements stay as they are.
        std::memcpy(&x, p, sizeof x);
        x = f(x);
        std::memcpy(p, &x, sizeof x);
    }
}

// dst[i] = f(src[i]), or a plain copy when apply is false.
template <class F>
void ForEachTo(const Vector3* src, int srcStride, Vector3* dst, int dstStride, int count, bool apply, F f)
{
    if (!src || !dst)
        return;
    const std::ptrdiff_t ss = srcStride ? srcStride : static_cast<int>(sizeof(Vector3));
    const std::ptrdiff_t ds = dstStride ? dstStride : static_cast<int>(sizeof(Vector3));
    auto* s = reinterpret_cast<const unsigned char*>(src);
    auto* d = reinterpret_cast<unsigned char*>(dst);
    for (int i = 0; i < count; ++i, s += ss, d += ds) {
        // Each element is read completely before it is written, so src and dst may be the same
        // array with the same stride.
        Vector3 x;
        std::memcpy(&x, s, sizeof x);
        // Only the mapping is skipped, not the copy: dst has to be filled even when the transform
        // changes nothing.
        if (apply)
            x = f(x);
        std::memcpy(d, &x, sizeof x);
    }
}

} // namespace

// ---- construction -----------------------------------------------------------

DTransform::DTransform()
    : flags_(0), position_(0, 0, 0), az_(0), el_(0), tw_(0), quat_(Quaternion::I), rotmatrix_(Matrix33::I),
      scale_(1), scalenu_(1, 1, 1), defmatrix_(Matrix33::I), total_(Matrix33::I), inverse_(Matrix33::I)
{
    // flags_ is 0, so the new object holds no part and acts as the identity. It still needs
    // stamps, because CombineOptimized compares them.
    StampAll();
}

// Copies the cached forms together with their validity bits, so nothing has to be recomputed, but
// takes new stamps: the copy counts as just changed.
DTransform::DTransform(const DTransform& o)
    : flags_(o.flags_), position_(o.position_), az_(o.az_), el_(o.el_), tw_(o.tw_), quat_(o.quat_),
      rotmatrix_(o.rotmatrix_), scale_(o.scale_), scalenu_(o.scalenu_), defmatrix_(o.defmatrix_), total_(o.total_),
      inverse_(o.inverse_)
{
    StampAll();
}

// The stamps are deliberately not taken from o. With an older stamp copied in, a CombineOptimized
// that reads this object could take it for unchanged and keep an outdated result.
DTransform& DTransform::operator=(const DTransform& o)
{
    flags_ = o.flags_;
    position_ = o.position_;
    az_ = o.az_;
    el_ = o.el_;
    tw_ = o.tw_;
    quat_ = o.quat_;
    rotmatrix_ = o.rotmatrix_;
    scale_ = o.scale_;
    scalenu_ = o.scalenu_;
    defmatrix_ = o.defmatrix_;
    total_ = o.total_;
    inverse_ = o.inverse_;
    StampAll();
    return *this;
}

// Clearing flags_ drops the parts, the cached forms and the mirrored state at once. The matrices
// keep their old contents, but no bit vouches for them any longer.
void DTransform::Reset()
{
    flags_ = 0;
    position_ = Vector3::Z;
    StampAll();
}

// ---- marking steps ------------------------------------------------------------

void DTransform::StampAll()
{
    // The five fields share one stamp, so the parts compare as changed at the same moment.
    const uint32_t t = NextStamp();
    change_stamp_ = matrix_stamp_ = rotation_stamp_ = position_stamp_ = deformation_stamp_ = t;
}

// T and its inverse hold no translation, so their bits stay set. TF_POSITION is set even when the
// new position is zero.
void DTransform::IPos()
{
    flags_ |= TF_POSITION;
    change_stamp_ = position_stamp_ = NextStamp();
}

// formBits names the rotation form that the caller has just written or is about to hand out. The
// other rotation forms, T and its inverse no longer agree with it and are dropped, while the
// deformation is untouched. Callers that build on the old rotation must convert it before this
// call, since the source forms are lost here.
void DTransform::IRot(uint32_t formBits)
{
    flags_ = (flags_ & ~(TF_ROT_FORMS | TF_TOTAL_VALID | TF_INVERSE_VALID)) | TF_ROTATION | formBits;
    change_stamp_ = matrix_stamp_ = rotation_stamp_ = NextStamp();
}

// The counterpart of IRot for D: one deformation form stays valid, T and its inverse go, and the
// rotation forms are kept.
void DTransform::IDef(uint32_t formBits)
{
    flags_ = (flags_ & ~(TF_DEF_FORMS | TF_TOTAL_VALID | TF_INVERSE_VALID)) | TF_DEFORMATION | formBits;
    change_stamp_ = matrix_stamp_ = deformation_stamp_ = NextStamp();
}

// Leaves T as the source of both parts. The two part bits are set without looking at T, so even a
// pure rotation counts as deformed until SplitTotalMatrix or ResetDeformation examines it.
void DTransform::IMat()
{
    flags_ = (flags_ & ~(TF_FORMS | TF_INVERSE_VALID)) | TF_ROTATION | TF_DEFORMATION | TF_TOTAL_VALID;
    change_stamp_ = matrix_stamp_ = rotation_stamp_ = deformation_stamp_ = NextStamp();
}

// Raises the overall stamp alone. Forms and part stamps stay as they are, yet a CombineOptimized
// that uses this object as an operand will compose again.
uint32_t DTransform::_Invalidate()
{
    change_stamp_ = NextStamp();
    return change_stamp_;
}

void DTransform::SetMirrored(bool mirrored)
{
    if (mirrored)
        flags_ |= TF_MIRRORED;
    else
        flags_ &= ~TF_MIRRORED;
}

// Left-handedness has no bit of its own here: it is stored as the absence of TF_MIRRORED.
void DTransform::_SetLeftHanded(bool left) { SetMirrored(!left); }

// ---- lazy computations --------------------------------------------------------

uint32_t DTransform::ActiveAngles() const
{
    // An angle that is nearly zero loses its bit, so that the Calc methods can use a single-axis
    // builder. With az 0.5 and the others 0 the result is TF_AZ alone, and a result of 0 means no
    // rotation. No bit is ever set here, so a setter has to mark the angle it changes.
    if ((flags_ & TF_AZ) && _feqz(az_))
        flags_ &= ~TF_AZ;
    if ((flags_ & TF_EL) && _feqz(el_))
        flags_ &= ~TF_EL;
    if ((flags_ & TF_TW) && _feqz(tw_))
        flags_ &= ~TF_TW;
    return flags_ & TF_ANGLES;
}

// Recovers R and D from T without touching T or the stamps, as the transform itself does not
// change. Each branch leaves a valid rotation matrix; the deformation ends up as nothing, a
// uniform scale, three scales or a full matrix.
void DTransform::SplitTotalMatrix() const
{
    const Matrix33& t = total_;
    const RowLengths s(t);
    // With a diagonal D, row i of T is row i of R times its scale, so for perpendicular rows the
    // scales are the row lengths. A reflection has to take the other path, because R must stay a
    // rotation.
    if (t.RowsOrthogonal() && t.IsNotReflection()) {
        if (s.Uniform() && s.Unit(0)) {
            rotmatrix_ = t;
            flags_ &= ~(TF_DEFORMATION | TF_NONUNIFORM);
            flags_ |= TF_ROTATION | TF_ROTMATRIX_VALID;
        } else if (s.Uniform()) {
            // Squared lengths 4, 4, 4 give a scale of 2, and T times 0.5 is the rotation.
            scale_ = std::sqrt(s.s[0]);
            rotmatrix_ = t * (1.0f / scale_);
            flags_ &= ~TF_NONUNIFORM;
            flags_ |= TF_SCALE_VALID | TF_ROTMATRIX_VALID | TF_ROTATION | TF_DEFORMATION;
        } else {
            rotmatrix_ = t;
            scalenu_ = Vector3(1, 1, 1);
            // Rows of unit length are taken over undivided: squared lengths 1, 4, 9 give the
            // scales 1, 2, 3, and only rows 1 and 2 are divided.
            for (int i = 0; i < 3; ++i) {
                if (!s.Unit(i)) {
                    const float r = std::sqrt(s.s[i]);
                    scalenu_[i] = r;
                    rotmatrix_[i] = t[i] / r;
                }
            }
            flags_ |= TF_NONUNIFORM | TF_SCALENU_VALID | TF_ROTMATRIX_VALID | TF_ROTATION | TF_DEFORMATION;
        }
        return;
    }
    // Shear or reflection: keep the direction of row 2 and the plane of rows
    // 2 and 0; the rest goes into D = T * R^T.
    const Vector3 dir = t[2].Normalized();
    // up is perpendicular to rows 2 and 0, and right is perpendicular to up and dir, so the three
    // form an orthonormal rotation whatever the shear in T.
    const Vector3 up = Cross(t[2], t[0]).Normalized();
    const Vector3 right = Cross(up, dir);
    rotmatrix_ = Matrix33(right, up, dir);
    // R^T undoes R, so D * R gives T back and the total matrix can stay valid beside its parts.
    defmatrix_ = MulTransposed(t, rotmatrix_);
    flags_ |= TF_NONUNIFORM | TF_DEFMATRIX_VALID | TF_ROTMATRIX_VALID | TF_DIRECTION_VALID | TF_ROTATION |
              TF_DEFORMATION;
}

// Converts from the first valid source in the order T, quaternion, angles, direction. It may clear
// TF_ROTATION when the source turns out to be no rotation, so HasRotation has to be asked again
// afterwards.
void DTransform::CalcRotationMatrix() const
{
    if (OnlyTotalMatrix()) {
        SplitTotalMatrix();
        if (flags_ & TF_ROTMATRIX_VALID)
            return;
    }
    if (flags_ & TF_QUAT_VALID) {
        rotmatrix_ = quat_.GetMatrix();
    } else if (flags_ & TF_EULER_VALID) {
        switch (ActiveAngles()) {
        case 0:
            rotmatrix_ = Matrix33::I;
            flags_ &= ~TF_ROTATION;
            break;
        case TF_AZ:
            rotmatrix_ = Matrix33::RotationY(az_);
            break;
        case TF_EL:
            rotmatrix_ = Matrix33::RotationX(el_);
            break;
        case TF_TW:
            rotmatrix_ = Matrix33::RotationZ(tw_);
            break;
        default:
            rotmatrix_ = Matrix33::FromEuler(az_, el_, tw_);
            break;
        }
    } else if (flags_ & TF_DIRECTION_VALID) {
        // A direction fixes row 2 alone, so right is chosen horizontal, which means no roll. For d
        // = (0, 0, 1), h is 1, right is (1, 0, 0) and up is (0, 1, 0). For a nearly vertical d, h
        // approaches zero and the division must be avoided.
        const Vector3 d = rotmatrix_[2];
        const float h = d.x * d.x + d.z * d.z;
        Vector3 right;
        if (h > EPSILON)
            right = Vector3(d.z, 0, -d.x) / std::sqrt(h);
        else if (rotmatrix_[0].IsPerpendicular(d))
            right = rotmatrix_[0]; // nearly vertical: keep the previous right vector
        else
            right = Vector3(1, 0, 0);
        rotmatrix_[0] = right;
        rotmatrix_[1] = Cross(d, right);
    } else {
        rotmatrix_ = Matrix33::I;
        flags_ &= ~TF_ROTATION;
    }
    flags_ |= TF_ROTMATRIX_VALID;
}

void DTransform::CalcQuaternion() const
{
    // The split sets TF_ROTMATRIX_VALID in each of its branches, so a transform that held just T
    // continues with the matrix conversion below.
    if (OnlyTotalMatrix())
        SplitTotalMatrix();
    if (flags_ & TF_ROTMATRIX_VALID) {
        quat_ = Quaternion::FromMatrix(rotmatrix_);
    } else if (flags_ & TF_EULER_VALID) {
        switch (ActiveAngles()) {
        case 0:
            quat_ = Quaternion::I;
            flags_ &= ~TF_ROTATION;
            break;
        case TF_AZ:
            quat_ = Quaternion::RotationY(az_);
            break;
        case TF_EL:
            quat_ = Quaternion::RotationX(el_);
            break;
        case TF_TW:
            quat_ = Quaternion::RotationZ(tw_);
            break;
        default:
            quat_ = Quaternion::FromEuler(az_, el_, tw_);
            break;
        }
    } else if (flags_ & TF_DIRECTION_VALID) {
        // A direction has no roll of its own. Going through the matrix makes the quaternion use
        // the same right vector as GetRotationMatrix.
        CalcRotationMatrix();
        quat_ = Quaternion::FromMatrix(rotmatrix_);
    } else {
        quat_ = Quaternion::I;
        flags_ &= ~TF_ROTATION;
    }
    flags_ |= TF_QUAT_VALID;
}

void DTransform::CalcEuler() const
{
    if (OnlyTotalMatrix())
        SplitTotalMatrix();
    if (flags_ & TF_QUAT_VALID) {
        quat_.GetMatrix().GetEuler(az_, el_, tw_);
        // The three angles are marked without a test; ActiveAngles later drops those that are
        // nearly zero.
        flags_ |= TF_ANGLES;
    } else if (flags_ & TF_ROTMATRIX_VALID) {
        rotmatrix_.GetEuler(az_, el_, tw_);
        flags_ |= TF_ANGLES;
    } else if (flags_ & TF_DIRECTION_VALID) {
        // The direction says nothing about roll, so tw_ becomes 0. The asin reverses the -sin(el)
        // that CalcDirection writes: d.y = -0.5 gives an el of about 0.524, a sixth of pi. This
        // holds for a d of unit length.
        const Vector3& d = rotmatrix_[2];
        tw_ = 0;
        flags_ = (flags_ & ~TF_TW) | TF_EL;
        // Looking straight down or up: the azimuth is kept as it was.
        if (d.y < -0.999f) {
            el_ = HALF_PI_F;
        } else if (d.y > 0.999f) {
            el_ = -HALF_PI_F;
        } else {
            el_ = -std::asin(d.y);
            az_ = std::atan2(d.x, d.z);
            flags_ |= TF_AZ;
        }
    } else {
        az_ = el_ = tw_ = 0;
        flags_ &= ~(TF_ANGLES | TF_ROTATION);
    }
    flags_ |= TF_EULER_VALID;
}

void DTransform::CalcDirection() const
{
    if (OnlyTotalMatrix())
        SplitTotalMatrix();
    if (flags_ & TF_ROTMATRIX_VALID) {
        // row 2 is the direction
    } else if (flags_ & TF_QUAT_VALID) {
        CalcRotationMatrix();
    } else if (flags_ & TF_EULER_VALID) {
        float sa, ca, se, ce;
        sincos(az_, sa, ca);
        sincos(el_, se, ce);
        // TF_ROTMATRIX_VALID stays clear, so a later request for the whole matrix still goes back
        // to the angles and does not use the stale rows.
        rotmatrix_[2] = Vector3(sa * ce, -se, ca * ce); // rows 0 and 1 stay stale
    } else {
        rotmatrix_ = Matrix33::I;
        flags_ = (flags_ & ~TF_ROTATION) | TF_ROTMATRIX_VALID;
    }
    flags_ |= TF_DIRECTION_VALID;
}

void DTransform::CalcDeformationMatrix() const
{
    if (OnlyTotalMatrix()) {
        SplitTotalMatrix();
        // For a sheared or reflected T the split has already filled defmatrix_. Otherwise the
        // scales it found go on the diagonal, and a pure rotation gets the identity.
        if (!(flags_ & TF_DEFMATRIX_VALID)) {
            if (flags_ & TF_SCALE_VALID)
                defmatrix_ = Matrix33::Diagonal(scale_, scale_, scale_);
            else if (flags_ & TF_SCALENU_VALID)
                defmatrix_ = Matrix33::Diagonal(scalenu_.x, scalenu_.y, scalenu_.z);
            else
                defmatrix_ = Matrix33::I;
        }
        flags_ |= TF_DEFMATRIX_VALID;
        return;
    }
    // TF_NONUNIFORM is worked out afresh from the form in use. A scale of nearly 1 also removes
    // TF_DEFORMATION, so later products can leave D out.
    flags_ &= ~TF_NONUNIFORM;
    if (flags_ & TF_SCALE_VALID) {
        defmatrix_ = Matrix33::Diagonal(scale_, scale_, scale_);
        if (_feqz(scale_ - 1.0f))
            flags_ &= ~TF_DEFORMATION;
    } else if (flags_ & TF_SCALENU_VALID) {
        const Vector3& v = scalenu_;
        defmatrix_ = Matrix33::Diagonal(v.x, v.y, v.z);
        if (_feqz(v.x - v.y) && _feqz(v.x - v.z)) {
            if (_feqz(v.x - 1.0f))
                flags_ &= ~TF_DEFORMATION;
        } else {
            flags_ |= TF_NONUNIFORM;
        }
    } else {
        defmatrix_ = Matrix33::I;
        flags_ &= ~TF_DEFORMATION;
    }
    flags_ |= TF_DEFMATRIX_VALID;
}

void DTransform::CalcTotalMatrix() const
{
    // Both conversions must come before the part bits are read below: either may find its part to
    // be the identity and clear the bit, for example for three zero angles or a scale of 1.
    if ((flags_ & TF_ROTATION) && !(flags_ & TF_ROTMATRIX_VALID))
        CalcRotationMatrix();
    if ((flags_ & TF_DEFORMATION) && !(flags_ & TF_DEFMATRIX_VALID))
        CalcDeformationMatrix();
    const bool rot = HasRotation(), def = HasDeformation();
    if (rot && def)
        total_ = defmatrix_ * rotmatrix_;
    else if (rot)
        total_ = rotmatrix_;
    else if (def)
        total_ = defmatrix_;
    else
        total_ = Matrix33::I;
    flags_ |= TF_TOTAL_VALID;
}

void DTransform::CalcInverseMatrix() const
{
    flags_ |= TF_INVERSE_VALID;
    if (HasDeformation()) {
        // A valid T already contains both parts, so a single general inversion is enough.
        if (flags_ & TF_TOTAL_VALID) {
            inverse_ = total_.Inverse();
            return;
        }
        // Converting the parts can clear their bits, which is why HasRotation is asked a second
        // time. If the rotation proves empty, D alone is inverted and T is not built.
        GetDeformationMatrix();
        if (HasRotation())
            GetRotationMatrix();
        if (HasRotation())
            inverse_ = GetTotalMatrix().Inverse();
        else
            inverse_ = defmatrix_.Inverse();
    } else if (HasRotation()) {
        // Transposing inverts an orthonormal matrix. A matrix given to SetRotationMatrix therefore
        // has to be orthonormal, or this is not its inverse.
        inverse_ = GetRotationMatrix().Transposed();
    } else {
        inverse_ = Matrix33::I;
    }
}

// ---- Update forms and getters -------------------------------------------------

bool DTransform::UpdateTotalMatrix() const
{
    // This and the other Update methods build their return value after the conversion, since a
    // conversion can clear a part bit. A rotation by three zero angles makes UpdateRotationMatrix
    // return false although TF_ROTATION was set before the call.
    if (!(flags_ & TF_TOTAL_VALID))
        CalcTotalMatrix();
    return HasTotalMatrix();
}

bool DTransform::UpdateInverseMatrix() const
{
    if (!(flags_ & TF_INVERSE_VALID))
        CalcInverseMatrix();
    return HasInverseMatrix();
}

bool DTransform::UpdateTotal() const
{
    UpdateTotalMatrix();
    return !IsIdentity();
}

bool DTransform::UpdateInverse() const
{
    UpdateInverseMatrix();
    return !IsIdentity();
}

bool DTransform::UpdateRotationMatrix() const
{
    if (!(flags_ & TF_ROTMATRIX_VALID))
        CalcRotationMatrix();
    return HasRotation();
}

bool DTransform::UpdateQuaternion() const
{
    if (!(flags_ & TF_QUAT_VALID))
        CalcQuaternion();
    return HasRotation();
}

bool DTransform::UpdateEuler() const
{
    if (!(flags_ & TF_EULER_VALID))
        CalcEuler();
    return HasRotation();
}

bool DTransform::UpdateDirection() const
{
    if (!(flags_ & TF_DIRECTION_VALID))
        CalcDirection();
    return HasRotation();
}

bool DTransform::UpdateDeformationMatrix() const
{
    if (!(flags_ & TF_DEFMATRIX_VALID))
        CalcDeformationMatrix();
    return HasDeformation();
}

// The getters return references into the caches. A later setter or conversion may overwrite the
// contents, so copy the value before changing the transform.
const Matrix33& DTransform::GetRotationMatrix() const
{
    UpdateRotationMatrix();
    return rotmatrix_;
}

const Quaternion& DTransform::GetQuaternion() const
{
    UpdateQuaternion();
    return quat_;
}

// Row 2 of the rotation matrix doubles as storage for the direction, so it can be valid while rows
// 0 and 1 are not.
const Vector3& DTransform::GetDirection() const
{
    UpdateDirection();
    return rotmatrix_[2];
}

float DTransform::GetAz() const
{
    UpdateEuler();
    return az_;
}

float DTransform::GetEl() const
{
    UpdateEuler();
    return el_;
}

float DTransform::GetTw() const
{
    UpdateEuler();
    return tw_;
}

const Matrix33& DTransform::GetDeformationMatrix() const
{
    UpdateDeformationMatrix();
    return defmatrix_;
}

const Matrix33& DTransform::GetTotalMatrix() const
{
    UpdateTotalMatrix();
    return total_;
}

const Matrix33& DTransform::GetInverseMatrix() const
{
    UpdateInverseMatrix();
    return inverse_;
}

// Saves a product where it can: if one part is absent, the matrix of the other is returned and
// total_ is not filled. The result may thus refer to T, D, R or the shared identity, and callers
// should treat it as a value to read at once.
const Matrix33& DTransform::GetMatrix() const
{
    if (flags_ & TF_TOTAL_VALID)
        return total_;
    if (HasRotation())
        UpdateRotationMatrix();
    if (HasDeformation())
        UpdateDeformationMatrix();
    // Asked again because the two updates above may have cleared a part bit.
    const bool rot = HasRotation(), def = HasDeformation();
    if (!rot && !def)
        return Matrix33::I;
    if (!rot)
        return defmatrix_;
    if (!def)
        return rotmatrix_;
    total_ = defmatrix_ * rotmatrix_;
    flags_ |= TF_TOTAL_VALID;
    return total_;
}

// ---- writable references --------------------------------------------------------

Vector3& DTransform::GetPositionRef()
{
    // The stamp is taken before the caller writes through the reference. A write through a
    // reference kept from earlier goes unnoticed, so fetch it anew for each change.
    IPos();
    return position_;
}

// The update must come first, because IRot drops the forms that the matrix may have to be computed
// from. Afterwards the matrix is the one valid rotation form, so later getters derive the others
// from what the caller writes.
Matrix33& DTransform::GetRotationMatrixRef()
{
    UpdateRotationMatrix();
    IRot(TF_ROTMATRIX_VALID);
    return rotmatrix_;
}

Quaternion& DTransform::GetQuaternionRef()
{
    UpdateQuaternion();
    IRot(TF_QUAT_VALID);
    return quat_;
}

// The caller should write a unit vector. The rest of the matrix is rebuilt from row 2 when it is
// next needed.
Vector3& DTransform::GetDirectionRef()
{
    UpdateDirection();
    IRot(TF_DIRECTION_VALID);
    return rotmatrix_[2];
}

float& DTransform::GetAzRef()
{
    UpdateEuler();
    IRot(TF_EULER_VALID);
    // Set even if the angle is zero now, since the caller may write another value; without the
    // bit, ActiveAngles would leave the angle out of the rotation.
    flags_ |= TF_AZ;
    return az_;
}

float& DTransform::GetElRef()
{
    UpdateEuler();
    IRot(TF_EULER_VALID);
    flags_ |= TF_EL;
    return el_;
}

float& DTransform::GetTwRef()
{
    UpdateEuler();
    IRot(TF_EULER_VALID);
    flags_ |= TF_TW;
    return tw_;
}

Matrix33& DTransform::GetDeformationMatrixRef()
{
    UpdateDeformationMatrix();
    IDef(TF_DEFMATRIX_VALID);
    return defmatrix_;
}

// The known split into parts is given up: the next request for R or D splits whatever the caller
// wrote into T.
Matrix33& DTransform::GetTotalMatrixRef()
{
    UpdateTotalMatrix();
    IMat();
    return total_;
}

// ---- position -----------------------------------------------------------------

void DTransform::SetPosition(const Vector3& v)
{
    position_ = v;
    IPos();
}

void DTransform::MoveToX(float v)
{
    position_.x = v;
    IPos();
}

void DTransform::MoveToY(float v)
{
    position_.y = v;
    IPos();
}

void DTransform::MoveToZ(float v)
{
    position_.z = v;
    IPos();
}

void DTransform::MoveBy(const Vector3& v)
{
    position_ += v;
    IPos();
}

void DTransform::MoveByX(float v)
{
    position_.x += v;
    IPos();
}

void DTransform::MoveByY(float v)
{
    position_.y += v;
    IPos();
}

void DTransform::MoveByZ(float v)
{
    position_.z += v;
    IPos();
}

// Moves along row 0 of R, not of T, so scale has no effect on the distance: with a scale of 5,
// MoveRight(2) still moves two units.
void DTransform::MoveRight(float d)
{
    position_ += GetRotationMatrix()[0] * d;
    IPos();
}

void DTransform::MoveUp(float d)
{
    position_ += GetRotationMatrix()[1] * d;
    IPos();
}

// GetDirection is enough here and can be cheaper than the whole matrix: from angles, CalcDirection
// computes just row 2.
void DTransform::MoveForward(float d)
{
    position_ += GetDirection() * d;
    IPos();
}

// The mapping methods add position_ without testing TF_POSITION, so clearing the bit alone would
// still move points; the vector must be overwritten too.
void DTransform::ResetPosition()
{
    flags_ &= ~TF_POSITION;
    position_ = Vector3::Z;
    change_stamp_ = position_stamp_ = NextStamp();
}

// ---- rotation -----------------------------------------------------------------

void DTransform::SetRotationMatrix(const Matrix33& m)
{
    rotmatrix_ = m;
    IRot(TF_ROTMATRIX_VALID);
}

void DTransform::SetQuat(const Quaternion& q)
{
    quat_ = q;
    IRot(TF_QUAT_VALID);
}

// Expects a unit vector, as CalcEuler and CalcRotationMatrix do. Rows 0 and 1 keep their former
// values, and CalcRotationMatrix may reuse the old right vector when d is nearly vertical.
void DTransform::_SetDirection(const Vector3& d)
{
    rotmatrix_[2] = d;
    IRot(TF_DIRECTION_VALID);
}

void DTransform::SetDirection(const Vector3& d) { _SetDirection(d.Normalized()); }

// Uses the current position, so move first and aim afterwards. The target must differ from
// position_, or there is no direction to normalize.
void DTransform::LookAt(const Vector3& target) { SetDirection(target - position_); }

// UpdateEuler has to run before the assignment: it writes all three angles and would overwrite the
// new one, and it brings in el and tw from whichever form is valid. IRot then leaves the angles as
// the source of the rotation. SetEl, SetTw and the Increase methods follow the same order.
void DTransform::SetAz(float a)
{
    UpdateEuler();
    az_ = a;
    IRot(TF_EULER_VALID);
    flags_ |= TF_AZ;
}

void DTransform::SetEl(float a)
{
    UpdateEuler();
    el_ = a;
    IRot(TF_EULER_VALID);
    flags_ |= TF_EL;
}

void DTransform::SetTw(float a)
{
    UpdateEuler();
    tw_ = a;
    IRot(TF_EULER_VALID);
    flags_ |= TF_TW;
}

// No UpdateEuler is needed because all three angles are replaced. Zeros among them are sorted out
// later by ActiveAngles.
void DTransform::SetEuler(float az, float el, float tw)
{
    az_ = az;
    el_ = el;
    tw_ = tw;
    IRot(TF_EULER_VALID);
    flags_ |= TF_ANGLES;
}

void DTransform::IncreaseAz(float a)
{
    UpdateEuler();
    az_ += a;
    IRot(TF_EULER_VALID);
    flags_ |= TF_AZ;
}

void DTransform::IncreaseEl(float a)
{
    UpdateEuler();
    el_ += a;
    IRot(TF_EULER_VALID);
    flags_ |= TF_EL;
}

void DTransform::IncreaseTw(float a)
{
    UpdateEuler();
    tw_ += a;
    IRot(TF_EULER_VALID);
    flags_ |= TF_TW;
}

// These three replace the whole rotation with one about a single axis, whereas SetAz, SetEl and
// SetTw keep the other two angles.
void DTransform::RotateToAz(float a) { SetRotationMatrix(Matrix33::RotationY(a)); }
void DTransform::RotateToEl(float a) { SetRotationMatrix(Matrix33::RotationX(a)); }
void DTransform::RotateToTw(float a) { SetRotationMatrix(Matrix33::RotationZ(a)); }

// Works on the matrix and drops the angles, so a following GetAz is extracted from the new matrix
// and need not equal the old azimuth plus a.
void DTransform::RotateByAz(float a)
{
    UpdateRotationMatrix();
    rotmatrix_.RotateY(a);
    IRot(TF_ROTMATRIX_VALID);
}

void DTransform::RotateByEl(float a)
{
    UpdateRotationMatrix();
    rotmatrix_.RotateX(a);
    IRot(TF_ROTMATRIX_VALID);
}

void DTransform::RotateByTw(float a)
{
    UpdateRotationMatrix();
    rotmatrix_.RotateZ(a);
    IRot(TF_ROTMATRIX_VALID);
}

// The quaternion counterpart of RotateByAz: the product is formed on quat_, which is then the one
// valid rotation form.
void DTransform::RotateQuatByAz(float a)
{
    UpdateQuaternion();
    quat_ *= Quaternion::RotationY(a);
    IRot(TF_QUAT_VALID);
}

void DTransform::RotateQuatByEl(float a)
{
    UpdateQuaternion();
    quat_ *= Quaternion::RotationX(a);
    IRot(TF_QUAT_VALID);
}

void DTransform::RotateQuatByTw(float a)
{
    UpdateQuaternion();
    quat_ *= Quaternion::RotationZ(a);
    IRot(TF_QUAT_VALID);
}

// ---- deformation ----------------------------------------------------------------

void DTransform::SetScale(float s)
{
    scale_ = s;
    IDef(TF_SCALE_VALID);
}

void DTransform::SetScaleNU(const Vector3& v)
{
    scalenu_ = v;
    IDef(TF_SCALENU_VALID);
}

void DTransform::ScaleBy(float s)
{
    // The form in use decides, so a scale stays a scale: 2 scaled by 3 is stored as 6. With no
    // valid deformation form, s becomes the scale.
    if (flags_ & TF_SCALE_VALID) {
        scale_ *= s;
        IDef(TF_SCALE_VALID);
    } else if (flags_ & TF_SCALENU_VALID) {
        scalenu_ *= s;
        IDef(TF_SCALENU_VALID);
    } else if (flags_ & TF_DEFMATRIX_VALID) {
        for (int i = 0; i < 3; ++i)
            defmatrix_[i][i] *= s;
        IDef(TF_DEFMATRIX_VALID);
    } else {
        SetScale(s);
    }
}

void DTransform::ScaleBy(const Vector3& v)
{
    if (flags_ & TF_SCALENU_VALID) {
        scalenu_ = Vector3(scalenu_.x * v.x, scalenu_.y * v.y, scalenu_.z * v.z);
        IDef(TF_SCALENU_VALID);
    } else if (flags_ & TF_SCALE_VALID) {
        // A uniform scale cannot hold three factors, so the form changes: scale 2 with v = (1, 2,
        // 3) becomes (2, 4, 6), and IDef drops the old scale_.
        scalenu_ = v * scale_;
        IDef(TF_SCALENU_VALID);
    } else if (flags_ & TF_DEFMATRIX_VALID) {
        for (int i = 0; i < 3; ++i)
            defmatrix_[i][i] *= v[i];
        IDef(TF_DEFMATRIX_VALID);
    } else {
        SetScaleNU(v);
    }
}

void DTransform::SetDeformationMatrix(const Matrix33& m)
{
    defmatrix_ = m;
    IDef(TF_DEFMATRIX_VALID);
}

// Replaces rotation and deformation together and leaves the position alone. Nothing is split until
// one of the parts is asked for.
void DTransform::SetMatrix(const Matrix33& m)
{
    total_ = m;
    IMat();
}

// ---- mapping --------------------------------------------------------------------

Vector3 DTransform::TransformPoint(const Vector3& p) const
{
    // Without a matrix part the product is skipped; the position is added either way.
    if (HasTotalMatrix())
        return p * GetTotalMatrix() + position_;
    return p + position_;
}

Vector3 DTransform::BackTransformPoint(const Vector3& p) const
{
    // Undoes TransformPoint in reverse order: the position is taken off first, then the inverse
    // matrix is applied.
    if (HasInverseMatrix())
        return (p - position_) * GetInverseMatrix();
    return p - position_;
}

Vector3 DTransform::TransformNormal(const Vector3& n) const
{
    // Uses R alone, so deformation is ignored and the length of n is kept. If the transform holds
    // just T, the getter splits it first.
    return HasRotation() ? n * GetRotationMatrix() : n;
}

Vector3 DTransform::BackTransformNormal(const Vector3& n) const
{
    // Multiplies by R^T, which undoes the rotation without the inverse matrix being computed.
    return HasRotation() ? MulTransposed(n, GetRotationMatrix()) : n;
}

Vector3 DTransform::TransformNormalBest(const Vector3& n) const
{
    // Uses the whole matrix, so the length has to be restored afterwards. Without a matrix n comes
    // back as it is, even if it was not of unit length.
    return HasTotalMatrix() ? (n * GetTotalMatrix()).Normalized() : n;
}

Vector3 DTransform::BackTransformNormalBest(const Vector3& n) const
{
    return HasInverseMatrix() ? (n * GetInverseMatrix()).Normalized() : n;
}

void DTransform::TransformPoints(Vector3* v, int count, int stride) const
{
    if (IsIdentity())
        return;
    // Matrix and position are copied once before the loop, so the elements are mapped without
    // further flag tests.
    const Matrix33 m = GetMatrix();
    const Vector3 p = position_;
    ForEach(v, count, stride, [&](const Vector3& x) { return x * m + p; });
}

void DTransform::TransformPointsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride,
                                        int count) const
{
    // For an identity transform the flag makes ForEachTo copy src unchanged, and no matrix is
    // computed.
    const bool apply = !IsIdentity();
    const Matrix33 m = apply ? GetMatrix() : Matrix33::I;
    const Vector3 p = position_;
    ForEachTo(src, srcStride, dst, dstStride, count, apply, [&](const Vector3& x) { return x * m + p; });
}

void DTransform::TransformNormals(Vector3* v, int count, int stride) const
{
    if (!HasRotation())
        return;
    const Matrix33 r = GetRotationMatrix();
    ForEach(v, count, stride, [&](const Vector3& x) { return x * r; });
}

void DTransform::TransformNormalsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride,
                                         int count) const
{
    const bool apply = HasRotation();
    const Matrix33 r = apply ? GetRotationMatrix() : Matrix33::I;
    ForEachTo(src, srcStride, dst, dstStride, count, apply, [&](const Vector3& x) { return x * r; });
}

void DTransform::TransformNormalsBest(Vector3* v, int count, int stride) const
{
    // A pure rotation keeps lengths, so the plain version does the work and spares a normalization
    // per element.
    if (!HasDeformation()) {
        TransformNormals(v, count, stride);
        return;
    }
    const Matrix33 t = GetTotalMatrix();
    ForEach(v, count, stride, [&](const Vector3& x) { return (x * t).Normalized(); });
}

void DTransform::BackTransformPoints(Vector3* v, int count, int stride) const
{
    if (IsIdentity())
        return;
    const Matrix33 inv = GetInverseMatrix();
    const Vector3 p = position_;
    ForEach(v, count, stride, [&](const Vector3& x) { return (x - p) * inv; });
}

void DTransform::BackTransformPointsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride,
                                            int count) const
{
    const bool apply = !IsIdentity();
    const Matrix33 inv = apply ? GetInverseMatrix() : Matrix33::I;
    const Vector3 p = position_;
    ForEachTo(src, srcStride, dst, dstStride, count, apply, [&](const Vector3& x) { return (x - p) * inv; });
}

void DTransform::BackTransformNormals(Vector3* v, int count, int stride) const
{
    if (!HasRotation())
        return;
    const Matrix33 r = GetRotationMatrix();
    ForEach(v, count, stride, [&](const Vector3& x) { return MulTransposed(x, r); });
}

void DTransform::BackTransformNormalsToArray(const Vector3* src, int srcStride, Vector3* dst, int dstStride,
                                             int count) const
{
    const bool apply = HasRotation();
    const Matrix33 r = apply ? GetRotationMatrix() : Matrix33::I;
    ForEachTo(src, srcStride, dst, dstStride, count, apply, [&](const Vector3& x) { return MulTransposed(x, r); });
}

void DTransform::BackTransformNormalsBest(Vector3* v, int count, int stride) const
{
    // Mirrors TransformNormalsBest: without a deformation R^T is enough, and neither an inverse
    // nor a normalization is needed.
    if (!HasDeformation()) {
        BackTransformNormals(v, count, stride);
        return;
    }
    const Matrix33 inv = GetInverseMatrix();
    ForEach(v, count, stride, [&](const Vector3& x) { return (x * inv).Normalized(); });
}

// ---- composition ----------------------------------------------------------------
//
// The steps read everything they need from A and B into locals before they
// write this, so that `t.Combine (t, parent)` and `t.Combine (local, t)` work.

void DTransform::CombineRotationStep(const DTransform& a, const DTransform& b)
{
    // Update is part of the test because converting may reveal that there is no rotation after
    // all; the product then leaves that side out. R is Ra * Rb, since a is applied first.
    const bool aRot = a.HasRotation() && a.UpdateRotationMatrix();
    const bool bRot = b.HasRotation() && b.UpdateRotationMatrix();
    if (bRot)
        SetRotationMatrix(aRot ? a.rotmatrix_ * b.rotmatrix_ : b.rotmatrix_);
    else if (aRot)
        SetRotationMatrix(a.rotmatrix_);
    else
        ResetRotation();
}

void DTransform::CombinePositionStep(const DTransform& a, const DTransform& b)
{
    const bool aPos = a.HasPosition(), bPos = b.HasPosition();
    // Copied because MoveTo below writes position_, which belongs to an operand when the target is
    // a or b.
    const Vector3 ap = a.position_, bp = b.position_;
    if (aPos) {
        Vector3 p = ap;
        // The offset of a passes through the matrix of b before b's own offset is added. With a at
        // (1, 0, 0) and b scaling by 2 and placed at (5, 0, 0), the result is (2, 0, 0) + (5, 0,
        // 0) = (7, 0, 0).
        if (b.HasTotalMatrix())
            p = ap * b.GetMatrix();
        MoveTo(p);
        if (bPos)
            MoveBy(bp);
    } else if (bPos) {
        MoveTo(bp);
    } else {
        ResetPosition();
    }
}

void DTransform::CombineDeformationStep(const DTransform& a, const DTransform& b)
{
    const bool aRot = a.HasRotation() && a.UpdateRotationMatrix();
    const bool aDef = a.HasDeformation() && a.UpdateDeformationMatrix();
    const bool bDef = b.HasDeformation() && b.UpdateDeformationMatrix();
    if (!aDef && !bDef) {
        ResetDeformation();
        return;
    }
    // The product is T = Da * Ra * Db * Rb and its rotation is Ra * Rb. Solving T = D * R for D
    // cancels Rb and leaves Da * Ra * Db * Ra^T. The cases below omit the factors that are absent;
    // without a deformation in b the two Ra cancel and Da remains.
    Matrix33 d;
    if (!aDef)
        d = aRot ? MulTransposed(a.rotmatrix_ * b.defmatrix_, a.rotmatrix_) : b.defmatrix_;
    else if (bDef)
        d = aRot ? MulTransposed(a.GetTotalMatrix() * b.defmatrix_, a.rotmatrix_) : a.defmatrix_ * b.defmatrix_;
    else
        d = a.defmatrix_;
    SetDeformationMatrix(d);
}

DTransform& DTransform::Combine(const DTransform& a, const DTransform& b)
{
    if (a.OnlyTotalMatrix() || b.OnlyTotalMatrix()) {
        // Splitting T would cost more than multiplying whole matrices. mb must be a copy:
        // SetMatrix rewrites total_, and if the target is b, a reference could change before the
        // position is mapped with it.
        const Matrix33 mb = b.GetMatrix();
        const Matrix33 m = a.GetMatrix() * mb;
        const Vector3 ap = a.position_, bp = b.position_;
        SetMatrix(m);
        MoveTo(ap * mb);
        MoveBy(bp);
        return *this;
    }
    if (this == &a || this == &b) {
        // The steps would read parts of A or B that an earlier step rewrote.
        const uint32_t keep = flags_ & 0xE0u;
        // r is neither operand, so the inner call goes straight to the steps and does not recurse
        // again. Bits 5 to 7 of the target's flags are saved, because the assignment would replace
        // them with those of r.
        DTransform r;
        r.Combine(a, b);
        *this = r;
        flags_ = (flags_ & ~0xE0u) | keep;
        return *this;
    }
    // Two mirrorings cancel out, so the result is mirrored when exactly one operand is.
    const bool mirrored = ((a.flags_ ^ b.flags_) & TF_MIRRORED) != 0;
    CombineRotationStep(a, b);
    CombinePositionStep(a, b);
    CombineDeformationStep(a, b);
    SetMirrored(mirrored);
    return *this;
}

// Replaces just the rotation and the mirrored state; the position and deformation the target
// already had are kept.
DTransform& DTransform::CombineRotation(const DTransform& a, const DTransform& b)
{
    const bool mirrored = ((a.flags_ ^ b.flags_) & TF_MIRRORED) != 0;
    CombineRotationStep(a, b);
    SetMirrored(mirrored);
    return *this;
}

DTransform& DTransform::CombinePosition(const DTransform& a, const DTransform& b)
{
    CombinePositionStep(a, b);
    return *this;
}

DTransform& DTransform::CombineDeformation(const DTransform& a, const DTransform& b)
{
    const bool mirrored = ((a.flags_ ^ b.flags_) & TF_MIRRORED) != 0;
    CombineDeformationStep(a, b);
    SetMirrored(mirrored);
    return *this;
}

DTransform& DTransform::CombineOptimized(const DTransform& a, const DTransform& b)
{
    // The signed difference keeps the order right when the counter wraps: stamp 2 against
    // 0xFFFFFFFE gives 4, so the target is newer. The stamps do not record which operands were
    // used, so call this with the same pair on a given target.
    if (static_cast<int32_t>(change_stamp_ - a.change_stamp_) >= 0 &&
        static_cast<int32_t>(change_stamp_ - b.change_stamp_) >= 0)
        return *this; // composed after both last changed
    return Combine(a, b);
}

// ---- inversion ------------------------------------------------------------------

DTransform& DTransform::Invert()
{
    const bool pos = HasPosition();
    if (pos) {
        // Solving y = x * T + p for x gives y * T^-1 - p * T^-1. The sign is turned here, and each
        // branch below multiplies by its inverted matrix. With no matrix part, the negated
        // position is already the result.
        position_ = -position_;
        IPos();
    }
    if (OnlyTotalMatrix()) {
        // Taken as a copy before SetMatrix, which overwrites total_ and drops the cached inverse.
        const Matrix33 t = (flags_ & TF_INVERSE_VALID) ? inverse_ : total_.Inverse();
        SetMatrix(t);
        if (pos)
            MoveTo(position_ * t);
        return *this;
    }
    const bool rot = HasRotation() && UpdateRotationMatrix();
    const bool def = HasDeformation() && UpdateDeformationMatrix();
    if (rot && !def) {
        SetRotationMatrix(rotmatrix_.Transposed());
        // rotmatrix_ already holds the transposed matrix here, as the position needs.
        if (pos)
            MoveTo(position_ * rotmatrix_);
    } else if (rot && def) {
        const Matrix33 oldR = rotmatrix_;
        const Matrix33 newR = oldR.Transposed();
        Matrix33 newT;
        if (flags_ & TF_INVERSE_VALID) {
            newT = inverse_;
        } else {
            defmatrix_.Invert();
            // T = D * R inverts to R^T * D^-1, with the factors in reverse order. defmatrix_ may
            // be inverted in place because it is replaced below.
            newT = newR * defmatrix_;
        }
        rotmatrix_ = newR;
        total_ = newT;
        // The inverse must again have the form D * R. With the new R equal to R^T, the new D is
        // newT * R. It is usually not diagonal even if the old one was, so it is stored as a full
        // matrix.
        defmatrix_ = newT * oldR;
        IMat();
        // Must follow IMat, which clears the form bits. T and its two parts agree here, so no
        // split is needed later.
        flags_ |= TF_ROTMATRIX_VALID | TF_DEFMATRIX_VALID;
        if (pos)
            MoveTo(position_ * newT);
    } else if (def) {
        SetDeformationMatrix((flags_ & TF_INVERSE_VALID) ? inverse_ : defmatrix_.Inverse());
        if (pos)
            MoveTo(position_ * defmatrix_);
    }
    return *this;
}

void DTransform::SetInverse(const DTransform& o)
{
    // The inverse is computed before the flags are read, because that can clear part bits of o.
    // Copying inverse, flags and position also allows o to be this object.
    const Matrix33 inv = o.GetInverseMatrix();
    const uint32_t of = o.flags_;
    const Vector3 op = o.position_;
    const bool mirrored = (of & TF_MIRRORED) != 0;
    if (!(of & TF_PARTS)) {
        flags_ = 0;
        position_ = Vector3::Z;
        StampAll();
        return;
    }
    if (of & (TF_ROTATION | TF_DEFORMATION)) {
        if (of & TF_DEFORMATION) {
            SetMatrix(inv);
        } else {
            // SetRotationMatrix alone would leave the target's old deformation in place.
            ResetDeformation();
            SetRotationMatrix(inv);
        }
        if (of & TF_POSITION)
            MoveTo((-op) * inv);
        else
            ResetPosition();
    } else {
        ResetMatrix();
        MoveTo(-op);
    }
    // An inverse is mirrored exactly when its source is, so the state is carried over.
    SetMirrored(mirrored);
}

// ---- removing parts -------------------------------------------------------------

void DTransform::ResetRotation()
{
    // If T is the sole form, the deformation must be extracted from it before the bits are
    // cleared, or it would be lost with the rotation.
    if (OnlyTotalMatrix()) {
        const Matrix33& t = total_;
        const RowLengths s(t);
        if (!t.RowsOrthogonal()) {
            // T = D from now on; T itself and its inverse stay valid.
            defmatrix_ = t;
            flags_ = (flags_ & ~(TF_ROTATION | TF_ROT_FORMS)) | TF_DEFORMATION | TF_DEFMATRIX_VALID | TF_NONUNIFORM;
            // T keeps its value, so the matrix and deformation stamps are not raised.
            change_stamp_ = rotation_stamp_ = NextStamp();
            return;
        }
        if (s.Uniform()) {
            if (s.Unit(0)) {
                // Perpendicular rows of unit length mean there is nothing but rotation, so
                // removing it leaves no matrix part.
                ResetMatrix();
                return;
            }
            scale_ = std::sqrt(s.s[0]);
            flags_ |= TF_SCALE_VALID | TF_DEFORMATION;
            flags_ &= ~TF_NONUNIFORM;
        } else {
            scalenu_ = Vector3(1, 1, 1);
            for (int i = 0; i < 3; ++i)
                if (!s.Unit(i))
                    scalenu_[i] = std::sqrt(s.s[i]);
            flags_ |= TF_NONUNIFORM | TF_SCALENU_VALID | TF_DEFORMATION;
        }
    }
    // The deformation forms found above survive this mask, and T will be rebuilt from them without
    // R.
    flags_ &= ~(TF_ROTATION | TF_ROT_FORMS | TF_TOTAL_VALID | TF_INVERSE_VALID);
    change_stamp_ = matrix_stamp_ = rotation_stamp_ = NextStamp();
}

void DTransform::ResetDeformation()
{
    if (OnlyTotalMatrix()) {
        const Matrix33& t = total_;
        const RowLengths s(t);
        // Unlike SplitTotalMatrix, no rotation is derived from skewed rows: both parts are
        // dropped.
        if (!t.RowsOrthogonal()) {
            ResetMatrix();
            return;
        }
        if (s.Uniform() && s.Unit(0)) {
            // T is already a rotation: it stays valid with its inverse.
            rotmatrix_ = t;
            flags_ = (flags_ & ~(TF_DEFORMATION | TF_DEF_FORMS | TF_NONUNIFORM)) | TF_ROTATION | TF_ROTMATRIX_VALID;
            return;
        }
        if (s.Uniform()) {
            // Dividing the rows by their lengths leaves the rotation: squared lengths 9, 9, 9 mean
            // a factor of one third.
            rotmatrix_ = t * (1.0f / std::sqrt(s.s[0]));
        } else {
            rotmatrix_ = t;
            for (int i = 0; i < 3; ++i)
                if (!s.Unit(i))
                    rotmatrix_[i] = t[i] / std::sqrt(s.s[i]);
        }
        flags_ |= TF_ROTMATRIX_VALID | TF_ROTATION;
    }
    flags_ &= ~(TF_DEFORMATION | TF_DEF_FORMS | TF_NONUNIFORM | TF_TOTAL_VALID | TF_INVERSE_VALID);
    change_stamp_ = matrix_stamp_ = deformation_stamp_ = NextStamp();
}

// Drops rotation and deformation with their cached forms; position and mirrored state are not part
// of this reset.
void DTransform::ResetMatrix()
{
    flags_ &= ~(TF_ROTATION | TF_DEFORMATION | TF_TOTAL_VALID | TF_INVERSE_VALID | TF_FORMS | TF_NONUNIFORM);
    change_stamp_ = matrix_stamp_ = rotation_stamp_ = deformation_stamp_ = NextStamp();
}

DTransform& DTransform::Optimize()
{
    // One float step above the float nearest to 1e-6.
    constexpr float kMinSqrPosition = 1.0000001e-6f;
    // The limit applies to the squared length, so positions closer to the origin than about 0.001
    // are dropped: (0.0005, 0, 0) has 2.5e-7 and goes.
    if (HasPosition() && position_.SqrLength() < kMinSqrPosition) {
        flags_ &= ~TF_POSITION;
        position_ = Vector3::Z;
    }
    // A copy, because ResetDeformation may alter the cached state. Building T also brings the
    // parts it needs up to date.
    const Matrix33 t = GetTotalMatrix();
    const bool reflection = !t.IsNotReflection();
    SetMirrored(reflection);
    // T is a plain rotation within tolerance, so D can go and later products and inverses take the
    // cheaper rotation path.
    if (!reflection && t.RowsOrthogonal() && t.RowsUnit())
        ResetDeformation();
    for (int i = 0; i < 3; ++i)
        if (_feqz(position_[i]))
            position_[i] = 0.0f;
    // Cleans tiny residues out of the stored values whether or not their forms are valid. The
    // quaternion, the angles and the cached inverse are left as they are.
    rotmatrix_.SnapToZero();
    total_.SnapToZero();
    defmatrix_.SnapToZero();
    if (_feqz(scale_))
        scale_ = 0.0f;
    for (int i = 0; i < 3; ++i)
        if (_feqz(scalenu_[i]))
            scalenu_[i] = 0.0f;
    return *this;
}

} // namespace zephTypes
