// DTransform: the forms of rotation and deformation, lazy conversion and its
// cache bits, change stamps (wrap-safe), and the mapping of points, normals
// and strided arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/types/DTransform.h"
#include "core/types/tests/MathTestHelpers.h"

using namespace zephTypes;
using zephTypes::testing::Near;
using zephTypes::testing::SameRotation;

namespace {

using T = DTransform;

// Stamps that an operation moved.
constexpr unsigned S_CHANGE = 1, S_MATRIX = 2, S_ROTATION = 4, S_POSITION = 8, S_DEFORM = 16;

// Runs op on t and reports which of its five stamps moved, as a mask of the S_ bits. SetPosition,
// for example, moves the overall stamp and the position stamp, which gives 1 | 8 = 9.
unsigned StampsMovedBy(DTransform& t, const std::function<void(DTransform&)>& op)
{
    // timeid is the stamp that the next change will get, so timeid - 1 is the latest one handed
    // out. It has to be read before op runs, or the changes made by op would not count as newer.
    const uint32_t before = DTransform::timeid - 1; // every stamp is at most this
    op(t);
    return (t.HasChangedSince(before) ? S_CHANGE : 0) | (t.HasMatrixChangedSince(before) ? S_MATRIX : 0) |
           (t.HasRotationChangedSince(before) ? S_ROTATION : 0) |
           (t.HasPositionChangedSince(before) ? S_POSITION : 0) |
           (t.HasDeformationChangedSince(before) ? S_DEFORM : 0);
}

// A transform with every kind of form computed and cached.
DTransform Busy()
{
    // The setters come first and the reads last, because setting a rotation or a deformation drops
    // the cached total and inverse matrices. At the end the Euler, quaternion and matrix forms are
    // valid together, along with both caches, so each case below has something to lose.
    DTransform t;
    t.SetEuler(0.3f, 0.2f, 0.1f);
    t.SetScale(2);
    t.MoveTo(Vector3(1, 2, 3));
    t.GetQuaternion();
    t.GetInverseMatrix();
    t.GetTotalMatrix();
    return t;
}

TEST(Transform, NewTransformIsTheIdentity)
{
    // The object is const, so the reads below, including those of forms that are converted lazily,
    // must work through const methods.
    const DTransform t;
    EXPECT_TRUE(t.IsIdentity());
    EXPECT_TRUE(t.IsLeftHanded());
    EXPECT_EQ(t.TransformPoint(Vector3(1, -2, 3)), Vector3(1, -2, 3));
    EXPECT_EQ(t.GetRotationMatrix(), Matrix33::I);
    EXPECT_FALSE(t.HasRotation());
    EXPECT_EQ(t.GetMatrix(), Matrix33::I);
    EXPECT_TRUE(DTransform::I.IsIdentity());
}

TEST(Transform, SettersStampAndMarkFormsAsTheirTableSays)
{
    // An expression such as rotForms & ~TF_QUAT_VALID means every rotation form but the
    // quaternion. A setter that stores one form must leave that one valid and drop its siblings,
    // which would otherwise still describe the old rotation.
    const uint32_t rotForms = T::TF_ROT_FORMS, defForms = T::TF_DEF_FORMS;
    const uint32_t caches = T::TF_TOTAL_VALID | T::TF_INVERSE_VALID;
    const uint32_t busyRot = T::TF_EULER_VALID | T::TF_QUAT_VALID | T::TF_ROTMATRIX_VALID;
    const uint32_t busyDef = T::TF_SCALE_VALID | T::TF_DEFMATRIX_VALID;
    // A flag bit named in neither set nor clear is not checked for that row. The Ref getters stamp
    // and drop caches when they are called, since they cannot see the later write; the
    // GetDirectionRef row writes nothing and still expects the stamps. SetMatrix and
    // GetTotalMatrixRef drop all separate forms, because these have to be split again from the new
    // total matrix.
    const struct {
        const char* name;
        std::function<void(DTransform&)> op;
        unsigned stamps;
        uint32_t set, clear; // flag bits that must be set / clear afterwards
    } cases[] = {
        {"SetPosition", [](T& t) { t.SetPosition({4, 5, 6}); }, S_CHANGE | S_POSITION,
         T::TF_POSITION | busyRot | busyDef | caches, 0},
        {"MoveForward", [](T& t) { t.MoveForward(1); }, S_CHANGE | S_POSITION, busyRot | busyDef | caches, 0},
        {"MoveUp", [](T& t) { t.MoveUp(1); }, S_CHANGE | S_POSITION, busyRot | busyDef | caches, 0},
        {"GetPositionRef", [](T& t) { t.GetPositionRef().x = 7; }, S_CHANGE | S_POSITION, busyRot | caches, 0},
        {"ResetPosition", [](T& t) { t.ResetPosition(); }, S_CHANGE | S_POSITION, caches, T::TF_POSITION},
        {"SetRotationMatrix", [](T& t) { t.SetRotationMatrix(Matrix33::RotationX(1)); },
         S_CHANGE | S_MATRIX | S_ROTATION, T::TF_ROTMATRIX_VALID | busyDef, (rotForms & ~T::TF_ROTMATRIX_VALID) | caches},
        {"RotateByAz", [](T& t) { t.RotateByAz(1); }, S_CHANGE | S_MATRIX | S_ROTATION,
         T::TF_ROTMATRIX_VALID | busyDef, (rotForms & ~T::TF_ROTMATRIX_VALID) | caches},
        {"SetQuat", [](T& t) { t.SetQuat(Quaternion::RotationZ(1)); }, S_CHANGE | S_MATRIX | S_ROTATION,
         T::TF_QUAT_VALID | busyDef, (rotForms & ~T::TF_QUAT_VALID) | caches},
        {"RotateQuatByEl", [](T& t) { t.RotateQuatByEl(1); }, S_CHANGE | S_MATRIX | S_ROTATION,
         T::TF_QUAT_VALID, (rotForms & ~T::TF_QUAT_VALID) | caches},
        {"SetDirection", [](T& t) { t.SetDirection({1, 1, 0}); }, S_CHANGE | S_MATRIX | S_ROTATION,
         T::TF_DIRECTION_VALID, (rotForms & ~T::TF_DIRECTION_VALID) | caches},
        {"GetDirectionRef", [](T& t) { t.GetDirectionRef(); }, S_CHANGE | S_MATRIX | S_ROTATION,
         T::TF_DIRECTION_VALID, (rotForms & ~T::TF_DIRECTION_VALID) | caches},
        {"SetAz", [](T& t) { t.SetAz(1); }, S_CHANGE | S_MATRIX | S_ROTATION, T::TF_EULER_VALID | T::TF_AZ,
         (rotForms & ~T::TF_EULER_VALID) | caches},
        {"GetTwRef", [](T& t) { t.GetTwRef() = 2; }, S_CHANGE | S_MATRIX | S_ROTATION, T::TF_EULER_VALID | T::TF_TW,
         (rotForms & ~T::TF_EULER_VALID) | caches},
        {"SetScale", [](T& t) { t.SetScale(3); }, S_CHANGE | S_MATRIX | S_DEFORM, T::TF_SCALE_VALID | busyRot,
         (defForms & ~T::TF_SCALE_VALID) | caches},
        {"ScaleBy vector on a uniform scale", [](T& t) { t.ScaleBy(1, 2, 3); }, S_CHANGE | S_MATRIX | S_DEFORM,
         T::TF_SCALENU_VALID | busyRot, (defForms & ~T::TF_SCALENU_VALID) | caches},
        {"SetDeformationMatrix", [](T& t) { t.SetDeformationMatrix(Matrix33::Diagonal(1, 2, 3)); },
         S_CHANGE | S_MATRIX | S_DEFORM, T::TF_DEFMATRIX_VALID | busyRot, (defForms & ~T::TF_DEFMATRIX_VALID) | caches},
        {"SetMatrix", [](T& t) { t.SetMatrix(Matrix33::Diagonal(1, 2, 3)); },
         S_CHANGE | S_MATRIX | S_ROTATION | S_DEFORM, T::TF_TOTAL_VALID | T::TF_ROTATION | T::TF_DEFORMATION,
         rotForms | defForms | T::TF_INVERSE_VALID},
        {"GetTotalMatrixRef", [](T& t) { t.GetTotalMatrixRef(); }, S_CHANGE | S_MATRIX | S_ROTATION | S_DEFORM,
         T::TF_TOTAL_VALID, rotForms | defForms | T::TF_INVERSE_VALID},
        {"Reset", [](T& t) { t.Reset(); }, S_CHANGE | S_MATRIX | S_ROTATION | S_POSITION | S_DEFORM, 0,
         0xFFFFFFFFu},
        {"_SetLeftHanded", [](T& t) { t._SetLeftHanded(false); }, 0, T::TF_MIRRORED | busyRot | caches, 0},
        {"reading forms", [](T& t) { t.GetDirection(), t.GetAz(), t.GetDeformationMatrix(); }, 0,
         busyRot | T::TF_DIRECTION_VALID, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own transform. It is complete before StampsMovedBy reads the counter,
        // so the stamps used to build it are not reported.
        DTransform t = Busy();
        EXPECT_EQ(StampsMovedBy(t, c.op), c.stamps);
        // Comparing with c.set demands all of the listed bits, where a plain non-zero test would
        // accept a single one. The clear mask on the next line must yield no bit at all.
        EXPECT_EQ(t.GetFlags() & c.set, c.set);
        EXPECT_EQ(t.GetFlags() & c.clear, 0u);
    }
}

TEST(Transform, PositionChangesLeaveTheRotationCaches)
{
    DTransform t;
    t.SetEuler(0.4f, -0.2f, 0.3f);
    // The address and a copy of the value are kept, so that the checks after the moves can tell
    // that the matrix is the same object and still holds the same numbers.
    const Matrix33* r = &t.GetRotationMatrix();
    const Matrix33 before = *r;
    t.GetInverseMatrix();
    const uint32_t flags = t.GetFlags();
    // Taken after the reads above, which do not stamp, so only the two moves that follow can be
    // newer.
    const uint32_t stamp = t.LastChange();

    t.MoveTo(Vector3(5, 6, 7));
    t.MoveBy(Vector3(1, 0, 0));
    // Nothing of the rotation was invalidated: no form has to be recomputed,
    // and the matrix stamp did not move, so dependants keep what they derived.
    EXPECT_EQ(t.GetFlags(), flags | T::TF_POSITION);
    EXPECT_FALSE(t.HasMatrixChangedSince(stamp));
    EXPECT_TRUE(t.HasChangedSince(stamp));
    EXPECT_EQ(&t.GetRotationMatrix(), r);
    EXPECT_EQ(*r, before);
    // Vector3::Z is the zero vector, not the z axis. The rotation leaves it at zero, so the result
    // is the position alone: (5, 6, 7) + (1, 0, 0) = (6, 6, 7), with no rounding and hence
    // tolerance 0.
    EXPECT_TRUE(Near(t.TransformPoint(Vector3::Z), Vector3(6, 6, 7), 0));

    // A form is converted once and then read from the cache.
    t.SetQuat(Quaternion::RotationX(0.5f));
    EXPECT_FALSE(t.GetFlags() & T::TF_ROTMATRIX_VALID);
    t.GetRotationMatrix();
    EXPECT_TRUE(t.GetFlags() & T::TF_ROTMATRIX_VALID);
    // Converting to a matrix adds a form and does not replace the source, so the quaternion stays
    // valid beside it.
    EXPECT_TRUE(t.GetFlags() & T::TF_QUAT_VALID);
}

TEST(Transform, StampsCompareAcrossTheWrap)
{
    // The counter is shared by all transforms, so the test saves it and puts it back before it
    // ends.
    const uint32_t saved = DTransform::timeid;
    DTransform::timeid = 2;
    DTransform t;
    EXPECT_TRUE(t.HasChangedSince(0xFFFFFFFEu)); // 2 is newer than -2
    // The comparison is strict: a stamp is not newer than itself. Against 5, the stamp 2 counts as
    // 3 steps older and not as almost 2^32 steps newer.
    EXPECT_FALSE(t.HasChangedSince(2));
    EXPECT_FALSE(t.HasChangedSince(5));

    DTransform::timeid = 0xFFFFFFFFu;
    DTransform u;
    // Construction uses up the stamp 0xFFFFFFFF and the counter wraps, so the move below gets
    // stamp 0. That is numerically smaller but one step newer.
    const uint32_t last = u.LastChange();
    EXPECT_EQ(last, 0xFFFFFFFFu);
    u.MoveTo(Vector3(1, 0, 0));
    EXPECT_EQ(u.LastChange(), 0u);
    EXPECT_TRUE(u.HasChangedSince(last));
    EXPECT_TRUE(u.HasPositionChangedSince(last));
    // The rotation stamp still has its value from construction, equal to last, while the move gave
    // new stamps only to the position and to the transform as a whole.
    EXPECT_FALSE(u.HasRotationChangedSince(last));
    // The counter must not fall back to values used above: t holds stamp 2, so 3 is the lowest
    // next stamp that is newer than it.
    DTransform::timeid = saved > 3 ? saved : 3;

    // A copy counts as changed, with the source's forms and caches.
    DTransform a;
    a.SetEuler(0.1f, 0.2f, 0.3f);
    a.GetTotalMatrix();
    const DTransform b(a);
    // The copy takes a stamp of its own and not that of a, so a dependant that remembers a's stamp
    // sees b as changed.
    EXPECT_TRUE(b.HasChangedSince(a.LastChange()));
    EXPECT_EQ(b.GetFlags(), a.GetFlags());
    DTransform c;
    c = a;
    EXPECT_TRUE(c.HasChangedSince(b.LastChange()));
}

// The same rotation given in each form yields the same other forms.
TEST(Transform, EveryRotationFormConvertsToTheOthers)
{
    // The elevation stays well inside plus and minus pi/2. At the vertical, azimuth and twist turn
    // about the same axis and could not be recovered separately from a matrix.
    const float az = 0.6f, el = -0.4f, tw = 0.9f;
    const Matrix33 r = Matrix33::FromEuler(az, el, tw);
    // The viewing direction is missing as a source because it carries no twist, so it could not
    // reproduce tw = 0.9.
    const struct {
        const char* name;
        std::function<void(DTransform&)> set;
    } forms[] = {
        {"Euler", [&](T& t) { t.SetEuler(az, el, tw); }},
        {"quaternion", [&](T& t) { t.SetQuat(Quaternion::FromEuler(az, el, tw)); }},
        {"matrix", [&](T& t) { t.SetRotationMatrix(r); }},
        {"total matrix", [&](T& t) { t.SetMatrix(r); }},
        {"Euler by parts", [&](T& t) { t.SetAz(az), t.SetEl(el), t.SetTw(tw); }},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        // Read in two orders: each form can be the first one computed.
        DTransform a, b;
        f.set(a);
        f.set(b);
        // For a the angles are derived first, then the matrix and the quaternion; for b the
        // direction comes first and the twist last. Later reads may use forms cached by earlier
        // ones, so changing the order changes which conversions are tested.
        EXPECT_NEAR(a.GetAz(), az, 1e-5f);
        EXPECT_NEAR(a.GetEl(), el, 1e-5f);
        EXPECT_NEAR(a.GetTw(), tw, 1e-5f);
        EXPECT_TRUE(Near(a.GetRotationMatrix(), r, 1e-6f));
        // A quaternion and its negative describe the same rotation, so the components are not
        // compared directly.
        EXPECT_TRUE(SameRotation(a.GetQuaternion(), Quaternion::FromEuler(az, el, tw), 1e-6f));
        // Row 2 of a rotation matrix is the viewing direction; row 0 is the right vector.
        EXPECT_TRUE(Near(b.GetDirection(), r[2], 1e-6f));
        EXPECT_TRUE(SameRotation(b.GetQuaternion(), Quaternion::FromEuler(az, el, tw), 1e-6f));
        EXPECT_TRUE(Near(b.GetRotationMatrix(), r, 1e-6f));
        EXPECT_NEAR(b.GetTw(), tw, 1e-5f);
        EXPECT_TRUE(a.HasRotation());
        // SetMatrix marks a deformation as present without looking at the matrix. The split done
        // by the reads above has to find that a pure rotation has none and clear the mark.
        EXPECT_FALSE(a.HasDeformation());
    }
}

TEST(Transform, EulerAngleBits)
{
    // All angles nearly zero: the rotation part goes away, the angles stay.
    DTransform t;
    // An angle of 1e-6 is small enough to count as zero, which is why the matrix below must equal
    // the identity exactly and not just nearly.
    t.SetEuler(0, 1e-6f, 0);
    EXPECT_EQ(t.GetRotationMatrix(), Matrix33::I);
    EXPECT_FALSE(t.HasRotation());
    EXPECT_EQ(t.GetFlags() & T::TF_ANGLES, 0u);
    EXPECT_EQ(t.GetAz(), 0.0f);

    // One angle left: the single-axis rotation, exactly.
    DTransform a;
    a.SetEuler(0.5f, 0, 0);
    // Copied before the matrix of a is read, so that q still has only the Euler angles and its
    // quaternion must come straight from them.
    DTransform q = a;
    EXPECT_EQ(a.GetRotationMatrix(), Matrix33::RotationY(0.5f));
    EXPECT_EQ(a.GetFlags() & T::TF_ANGLES, uint32_t(T::TF_AZ));
    EXPECT_EQ(q.GetQuaternion(), Quaternion::RotationY(0.5f));
    DTransform e;
    e.SetEl(-0.25f);
    EXPECT_EQ(e.GetQuaternion(), Quaternion::RotationX(-0.25f));

    // Increase works on the current angle, whatever form it came from.
    DTransform i;
    i.RotateToAz(0.5f);
    i.IncreaseAz(0.25f);
    EXPECT_NEAR(i.GetAz(), 0.75f, 1e-6f);
    EXPECT_TRUE(Near(i.GetRotationMatrix(), Matrix33::RotationY(0.75f), 1e-6f));
}

TEST(Transform, ViewingDirection)
{
    // Straight up from a new transform: right stays (1, 0, 0).
    DTransform t;
    t.SetDirection(Vector3(0, 1, 0));
    // The rows are right (1, 0, 0), up (0, 0, -1) and direction (0, 1, 0). The y of the direction
    // is -sin(elevation), so looking up is a negative elevation, here -pi/2.
    EXPECT_EQ(t.GetRotationMatrix(), Matrix33(1, 0, 0, 0, 0, -1, 0, 1, 0));
    EXPECT_NEAR(t.GetEl(), -HALF_PI_F, 1e-7f);
    EXPECT_EQ(t.GetAz(), 0.0f);

    // Straight down keeps the previous azimuth.
    DTransform d;
    d.SetEuler(1, 0, 0);
    // A vertical direction has no azimuth of its own, so the 1 set before has to be carried over
    // from the previous rotation.
    d.SetDirection(Vector3(0, -1, 0));
    EXPECT_EQ(d.GetAz(), 1.0f);
    EXPECT_EQ(d.GetEl(), HALF_PI_F);

    // Vertical: the previous right vector is kept when it is perpendicular...
    DTransform k;
    // A turn in azimuth keeps the right vector horizontal, so it is perpendicular to (0, 1, 0) and
    // can be reused unchanged.
    k.RotateToAz(0.7f);
    k.GetDirectionRef() = Vector3(0, 1, 0);
    EXPECT_TRUE(Near(k.GetRotationMatrix()[0], Matrix33::RotationY(0.7f)[0], 0));
    // ...else right becomes (1, 0, 0).
    DTransform w;
    // A twist tilts the right vector out of the horizontal, by sin(0.5), about 0.48, in y. It is
    // then not perpendicular to the new direction and cannot be kept.
    w.RotateToTw(0.5f);
    w._SetDirection(Vector3(0, 1, 0));
    EXPECT_EQ(w.GetRotationMatrix()[0], Vector3(1, 0, 0));

    // Any other direction: azimuth and elevation, no twist.
    DTransform g;
    // The vector need not have unit length. Its length is sqrt(6), so the elevation is asin(1 /
    // sqrt(6)), about 0.42, positive because the y is negative; the azimuth is atan2(1, 2), about
    // 0.46.
    g.SetDirection(Vector3(1, -1, 2));
    const float az = g.GetAz(), el = g.GetEl();
    EXPECT_EQ(g.GetTw(), 0.0f);
    EXPECT_NEAR(az, std::atan2(1.0f, 2.0f), 1e-6f);
    EXPECT_NEAR(el, std::asin(1 / std::sqrt(6.0f)), 1e-6f);
    EXPECT_TRUE(Near(g.GetRotationMatrix(), Matrix33::FromEuler(az, el, 0), 1e-6f));

    DTransform l;
    l.LookAt(Vector3(0, 0, 5));
    EXPECT_EQ(l.GetDirection(), Vector3(0, 0, 1));
    EXPECT_EQ(l.GetAz(), 0.0f);
    EXPECT_EQ(l.GetEl(), 0.0f);

    // Euler -> direction computes row 2 only.
    DTransform m;
    m.SetEuler(0.3f, 0.4f, 0.5f);
    EXPECT_TRUE(Near(m.GetDirection(), Matrix33::FromEuler(0.3f, 0.4f, 0.5f)[2], 1e-6f));
    EXPECT_FALSE(m.GetFlags() & T::TF_ROTMATRIX_VALID);
}

TEST(Transform, MovesAlongTheRotatedAxes)
{
    DTransform t;
    // A quarter turn in azimuth takes forward from +z to +x and right from +x to -z, so left
    // becomes +z. Up and down are not affected.
    t.RotateByAz(HALF_PI_F);
    DTransform f = t, l = t, u = t;
    f.MoveForward(1);
    EXPECT_TRUE(Near(f.GetPosition(), Vector3(1, 0, 0), 1e-7f));
    l.MoveLeft(1);
    EXPECT_TRUE(Near(l.GetPosition(), Vector3(0, 0, 1), 1e-7f));
    u.MoveDown(2);
    EXPECT_TRUE(Near(u.GetPosition(), Vector3(0, -2, 0), 1e-7f));
    f.MoveBack(1);
    EXPECT_TRUE(Near(f.GetPosition(), Vector3::Z, 1e-7f));
    // The position is back at zero, yet the part still counts as present: the flag records that a
    // position was set and is not derived from its value.
    EXPECT_TRUE(f.HasPosition());

    // The quaternion turns are the matrix turns.
    DTransform q, m;
    // Both transforms turn in the same order, azimuth, elevation, twist, because rotations about
    // different axes do not commute.
    q.RotateQuatByAz(0.4f);
    q.RotateQuatByEl(0.3f);
    q.RotateQuatByTw(-0.2f);
    m.RotateByAz(0.4f);
    m.RotateByEl(0.3f);
    m.RotateByTw(-0.2f);
    EXPECT_TRUE(Near(q.GetRotationMatrix(), m.GetRotationMatrix(), 1e-6f));
}

TEST(Transform, DeformationForms)
{
    DTransform one;
    one.SetScale(1);
    EXPECT_EQ(one.GetDeformationMatrix(), Matrix33::I);
    // The matrix is read first. A scale of 1 leaves no deformation once it has been converted.
    EXPECT_FALSE(one.HasDeformation());

    const struct {
        Vector3 v;
        bool deformation, nonUniform;
    } vectors[] = {
        {{1, 2, 1}, true, true},
        {{2, 2, 2}, true, false},
        {{1, 1, 1.000001f}, false, false},
    };
    // Whether a deformation exists is decided with a tolerance: 1.000001 counts as 1. The matrix
    // still holds the exact value that was set, which the equality on the diagonal checks.
    for (const auto& c : vectors) {
        DTransform t;
        t.SetScaleNU(c.v);
        EXPECT_EQ(t.GetDeformationMatrix(), Matrix33::Diagonal(c.v.x, c.v.y, c.v.z));
        EXPECT_EQ(t.HasDeformation(), c.deformation);
        EXPECT_EQ(t.HasNUDeform(), c.nonUniform);
    }

    // The off-diagonal elements show that ScaleBy multiplies the diagonal alone and is not a
    // matrix product. Scaling by 2 turns 2, 3, 4 into 4, 6, 8 but leaves 0.5 and 0.25; scaling by
    // (1, 2, 3) gives 2, 6, 12.
    const Matrix33 shear(2, 0.5f, 0, 0, 3, 0, 0.25f, 0, 4);
    const struct {
        const char* name;
        std::function<void(DTransform&)> start;
        std::function<void(DTransform&)> scale;
        uint32_t form;
        Matrix33 d;
    } scaleBy[] = {
        {"uniform by s", [](T& t) { t.SetScale(2); }, [](T& t) { t.ScaleBy(3); }, T::TF_SCALE_VALID,
         Matrix33::Diagonal(6, 6, 6)},
        {"vector by s", [](T& t) { t.SetScaleNU({1, 2, 3}); }, [](T& t) { t.ScaleBy(2); }, T::TF_SCALENU_VALID,
         Matrix33::Diagonal(2, 4, 6)},
        {"matrix by s", [&](T& t) { t.SetDeformationMatrix(shear); }, [](T& t) { t.ScaleBy(2); },
         T::TF_DEFMATRIX_VALID, Matrix33(4, 0.5f, 0, 0, 6, 0, 0.25f, 0, 8)},
        {"nothing by s", [](T&) {}, [](T& t) { t.ScaleBy(5); }, T::TF_SCALE_VALID, Matrix33::Diagonal(5, 5, 5)},
        {"uniform by vector", [](T& t) { t.SetScale(2); }, [](T& t) { t.ScaleBy(1, 2, 3); }, T::TF_SCALENU_VALID,
         Matrix33::Diagonal(2, 4, 6)},
        {"vector by vector", [](T& t) { t.ScaleTo(1, 2, 3); }, [](T& t) { t.ScaleBy(Vector3(3, 2, 1)); },
         T::TF_SCALENU_VALID, Matrix33::Diagonal(3, 4, 3)},
        {"matrix by vector", [&](T& t) { t.SetDeformationMatrix(shear); }, [](T& t) { t.ScaleBy(1, 2, 3); },
         T::TF_DEFMATRIX_VALID, Matrix33(2, 0.5f, 0, 0, 6, 0, 0.25f, 0, 12)},
        {"nothing by vector", [](T&) {}, [](T& t) { t.ScaleBy(1, 2, 3); }, T::TF_SCALENU_VALID,
         Matrix33::Diagonal(1, 2, 3)},
    };
    for (const auto& c : scaleBy) {
        SCOPED_TRACE(c.name);
        DTransform t;
        c.start(t);
        c.scale(t);
        // Exactly one form may remain. A uniform scale of 2 scaled by (1, 2, 3) no longer fits in
        // one number, so it moves to the vector form as (2, 4, 6).
        EXPECT_EQ(t.GetFlags() & T::TF_DEF_FORMS, c.form);
        EXPECT_EQ(t.GetDeformationMatrix(), c.d);
    }
}

TEST(Transform, WholeNewFormsDropWhatOnlyTheTotalMatrixHeld)
{
    // Holds a rotation and a uniform scale in one matrix, so each part can be checked for
    // survival.
    const Matrix33 t2 = Matrix33::RotationY(0.5f) * 2.0f;
    // A setter that stores a whole form does not split T: the scale is gone.
    DTransform a;
    a.SetMatrix(t2);
    a.SetRotationMatrix(Matrix33::RotationX(0.3f));
    EXPECT_TRUE(Near(a.GetTotalMatrix(), Matrix33::RotationX(0.3f), 0));
    EXPECT_FALSE(a.HasDeformation());
    DTransform b;
    b.SetMatrix(t2);
    b.SetScale(3);
    EXPECT_EQ(b.GetTotalMatrix(), Matrix33::Diagonal(3, 3, 3));
    EXPECT_FALSE(b.HasRotation());

    // One that first reads a form splits T, so the other part survives.
    DTransform c;
    c.SetMatrix(t2);
    // Setting one angle needs the other two, so the Euler angles are read from the total matrix
    // first. That split also yields the scale of 2, which is why it is still there afterwards.
    c.SetAz(0.7f);
    EXPECT_TRUE(Near(c.GetTotalMatrix(), Matrix33::RotationY(0.7f) * 2.0f, 1e-6f));
    DTransform d;
    d.SetMatrix(t2);
    d.GetDeformationMatrixRef() = Matrix33::Diagonal(1, 1, 3);
    // The deformation stands on the left of the product. With vectors as rows it is applied first,
    // along the object's own axes, and the rotation second.
    EXPECT_TRUE(Near(d.GetTotalMatrix(), Matrix33::Diagonal(1, 1, 3) * Matrix33::RotationY(0.5f), 1e-6f));
}

TEST(Transform, GetMatrixWithoutStoring)
{
    DTransform r;
    r.RotateToEl(0.3f);
    // With only one part present GetMatrix returns that part's own matrix. The addresses are
    // compared because equal values would also result from a copy.
    EXPECT_EQ(&r.GetMatrix(), &r._RotationMatrix());
    EXPECT_FALSE(r.GetFlags() & T::TF_TOTAL_VALID);
    DTransform d;
    d.SetScale(2);
    EXPECT_EQ(d.GetMatrix(), Matrix33::Diagonal(2, 2, 2));
    EXPECT_EQ(&d.GetMatrix(), &d._DeformationMatrix());
    DTransform both;
    both.RotateToEl(0.3f);
    both.SetScaleNU(Vector3(1, 2, 3));
    // With both parts present a product is needed, and it is kept as the total matrix, as the flag
    // below shows.
    EXPECT_EQ(both.GetMatrix(), Matrix33::Diagonal(1, 2, 3) * Matrix33::RotationX(0.3f));
    EXPECT_TRUE(both.GetFlags() & T::TF_TOTAL_VALID);
}

// Builds transforms that differ in the forms they hold. t is changed step by step and copied into
// the list after each step, so its position (1, -2, 3) is part of the first five samples.
std::vector<std::pair<const char*, DTransform>> SampleTransforms()
{
    std::vector<std::pair<const char*, DTransform>> all;
    DTransform t;
    t.MoveTo(Vector3(1, -2, 3));
    all.emplace_back("position", t);
    t.SetEuler(0.7f, -0.3f, 1.9f);
    all.emplace_back("position and Euler", t);
    t.SetScale(2.5f);
    all.emplace_back("uniform scale", t);
    t.SetScaleNU(Vector3(0.5f, 2, 3));
    all.emplace_back("scale vector", t);
    t.SetQuat(Quaternion::FromAxisAngle(Vector3(0.6f, 0, 0.8f), 2.0f));
    t.SetDeformationMatrix(Matrix33(1, 0.3f, 0, 0.2f, 1, 0, 0, 0.4f, 2));
    all.emplace_back("quaternion and shear", t);
    DTransform m;
    // The determinant is about -3.27, so this sample mirrors space as well as shearing and scaling
    // it, but it can still be inverted.
    m.SetMatrix(Matrix33(1, 0.5f, 0.2f, -0.3f, 2, 0, 0.1f, 0, -1.5f));
    m.MoveTo(Vector3(-4, 0, 1));
    all.emplace_back("total matrix", m);
    DTransform s;
    s.SetDirection(Vector3(-1, 2, 0.5f));
    all.emplace_back("direction", s);
    return all;
}

// The origin comes first because rotation and deformation leave it alone, so it shows the position
// part by itself.
const Vector3 kPoints[] = {{0, 0, 0}, {1, 0, 0}, {0.5f, -2, 3}, {-7, 4, 1.25f}};

TEST(Transform, BackTransformUndoesTransform)
{
    // t is taken by non-const reference, since UpdateTotalMatrix below works on the sample itself.
    for (auto& [name, t] : SampleTransforms()) {
        SCOPED_TRACE(name);
        for (const Vector3& p : kPoints) {
            EXPECT_TRUE(Near(t.BackTransformPoint(t.TransformPoint(p)), p, 2e-5f));
            // operator() needs the total matrix made current first.
            t.UpdateTotalMatrix();
            EXPECT_TRUE(Near(t(p), t.TransformPoint(p), 0));
        }
        // The vector (1, 2, -2) has length 3, so n has length 1. The round trip through the Best
        // forms relies on this: they return unit vectors, so any other length would be lost.
        const Vector3 n = Vector3(1, 2, -2) / 3.0f;
        EXPECT_TRUE(Near(t.BackTransformNormal(t.TransformNormal(n)), n, 1e-6f));
        EXPECT_NEAR(t.TransformNormalBest(n).Length(), 1.0f, 1e-6f);
        EXPECT_TRUE(Near(t.BackTransformNormalBest(t.TransformNormalBest(n)), n, 1e-5f));
    }
}

TEST(Transform, StridedArrays)
{
    struct Vertex {
        Vector3 pos;
        Vector3 normal;
        float uv[2];
    };
    const int n = 4;
    // Strides are in bytes, from the start of one vector to the next. A stride of 0 means packed
    // vectors, as for the plain arrays below.
    const int stride = sizeof(Vertex);
    Vertex src[n];
    for (int i = 0; i < n; ++i)
        src[i] = Vertex{kPoints[i], Vector3(0, 1, 0), {float(i), -1}};

    for (auto& [name, t] : SampleTransforms()) {
        SCOPED_TRACE(name);
        Vertex v[n];
        std::copy(src, src + n, v);
        t.TransformPoints(&v[0].pos, n, stride);
        t.TransformNormals(&v[0].normal, n, stride);
        Vector3 packed[n];
        t.TransformPointsToArray(&src[0].pos, stride, packed, 0, n);
        for (int i = 0; i < n; ++i) {
            // The array forms must give the same bits as the call for a single point, so the
            // comparison is exact.
            EXPECT_EQ(v[i].pos, t.TransformPoint(src[i].pos));
            EXPECT_EQ(packed[i], v[i].pos);
            EXPECT_EQ(v[i].normal, t.TransformNormal(src[i].normal));
            EXPECT_EQ(v[i].uv[0], float(i)); // the rest of the vertex is untouched
        }
        t.BackTransformPoints(&v[0].pos, n, stride);
        t.BackTransformNormals(&v[0].normal, n, stride);
        Vector3 back[n];
        t.BackTransformPointsToArray(packed, 0, back, 0, n);
        Vector3 normals[n];
        // Written with an explicit stride of 12, the size of three floats, and read back with 0,
        // so both must mean the same layout. The back transform then uses one array as source and
        // target.
        t.TransformNormalsToArray(&src[0].normal, stride, normals, 12, n);
        t.BackTransformNormalsToArray(normals, 0, normals, 0, n);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(Near(v[i].pos, src[i].pos, 2e-5f));
            EXPECT_EQ(back[i], v[i].pos);
            EXPECT_TRUE(Near(v[i].normal, src[i].normal, 1e-6f));
            EXPECT_TRUE(Near(normals[i], src[i].normal, 1e-6f));
        }
        Vector3 best[n] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}};
        t.TransformNormalsBest(best, n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(best[i].Length(), 1.0f, 1e-6f);
        t.BackTransformNormalsBest(best, n);
        EXPECT_TRUE(Near(best[3], Vector3(0.6f, 0.8f, 0), 1e-5f));
    }

    // Without parts the ToArray forms copy, honouring both strides.
    const DTransform id;
    Vertex out[n] = {};
    // Positions are written into the normal fields, and the next call fills the pos fields. Since
    // out starts as zeros, a uv that is still 0 shows that the target stride was respected.
    id.TransformPointsToArray(&src[0].pos, stride, &out[0].normal, stride, n);
    id.BackTransformNormalsToArray(&src[0].pos, stride, &out[0].pos, stride, n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].normal, src[i].pos);
        EXPECT_EQ(out[i].pos, src[i].pos);
        EXPECT_EQ(out[i].uv[0], 0.0f);
    }
    // A null array must be accepted even with a count of 3, both by a transform without parts and,
    // below, by one that has a rotation to apply.
    id.TransformNormals(nullptr, 3);
    DTransform r;
    r.RotateToAz(1);
    r.TransformNormals(nullptr, 3);
}

} // namespace
