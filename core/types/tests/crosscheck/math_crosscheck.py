#!/usr/bin/python3
"""Recomputes the table printed by math_table with numpy and compares.

The references are built from the definitions, not from the library's
formulas: rotations as products of axis matrices, quaternions as products of
axis quaternions, compositions and inverses with numpy's matrix algebra, the
split by checking the factors' properties, Slerp as q0 (x) (q0* (x) q1)^t, and
frustum membership by mapping each world point back into camera space and
testing it against the view volume described by its angles.

Tolerance: a float32 result must agree with the reference within
REL * max(1, |reference|) per component (REL = 2e-5); Euler angles back from a
matrix within 2e-4 rad. Frustum answers are compared only for points farther
than 1e-3 from every plane.

Usage: math_crosscheck.py <math_table program> [records per kind] [seed]
"""
import math
import subprocess
import sys

import numpy as np

F = np.float32
REL = 2e-5
ANGLE_TOL = 2e-4


def rx(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0], [0, c, s], [0, -s, c]], F)


def ry(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, -s], [0, 1, 0], [s, 0, c]], F)


def rz(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]], F)


def euler_matrix(az, el, tw):
    # Row vectors: twist first, then elevation, then azimuth.
    return (rz(tw) @ rx(el) @ ry(az)).astype(F)


def qmul(p, q):
    """Hamilton product of (x, y, z, w) quaternions."""
    pv, pw = np.array(p[:3], F), F(p[3])
    qv, qw = np.array(q[:3], F), F(q[3])
    v = pw * qv + qw * pv + np.cross(pv, qv)
    return np.array([v[0], v[1], v[2], pw * qw - pv @ qv], F)


def qaxis(axis, a):
    s = math.sin(a / 2)
    return np.array([axis[0] * s, axis[1] * s, axis[2] * s, math.cos(a / 2)], F)


def qmatrix(q):
    """Matrix rotating row vectors as q does, from the rotation of the basis."""
    rows = []
    qc = np.array([-q[0], -q[1], -q[2], q[3]], F)
    for e in np.eye(3, dtype=F):
        r = qmul(qmul(q, np.array([e[0], e[1], e[2], 0], F)), qc)
        rows.append(r[:3])
    return np.array(rows, F)


def close(a, b, rel=REL):
    a = np.asarray(a, np.float64)
    b = np.asarray(b, np.float64)
    return bool(np.all(np.abs(a - b) <= rel * np.maximum(1.0, np.abs(b))))


def same_rotation(q, r, rel=REL):
    return close(q, r, rel) or close(q, -np.asarray(r), rel)


def floats(tokens):
    return [float(t) for t in tokens]


class Params:
    def __init__(self, t):
        self.mode = int(t[0])
        self.az, self.el, self.tw = floats(t[1:4])
        self.s = np.array(floats(t[4:7]), F)
        self.p = np.array(floats(t[7:10]), F)

    def matrix(self):
        return (np.diag(self.s) @ euler_matrix(self.az, self.el, self.tw)).astype(F)


def check_euler(t):
    az, el, tw = floats(t[0:3])
    q, m, back = floats(t[3:7]), np.array(floats(t[7:16]), F).reshape(3, 3), floats(t[16:19])
    ref_q = qmul(qmul(qaxis((0, 1, 0), az), qaxis((1, 0, 0), el)), qaxis((0, 0, 1), tw))
    ref_m = euler_matrix(az, el, tw)
    ok = same_rotation(q, ref_q)
    ok = ok and close(m, ref_m) and close(qmatrix(np.array(q, F)), ref_m)
    ok = ok and all(abs(x - y) <= ANGLE_TOL for x, y in zip(back, (az, el, tw)))
    return ok


def check_transform(t):
    a, b = Params(t[0:10]), Params(t[10:20])
    p = np.array(floats(t[20:23]), F)
    c_t = np.array(floats(t[23:32]), F).reshape(3, 3)
    c_p = np.array(floats(t[32:35]), F)
    cp = np.array(floats(t[35:38]), F)
    inv_t = np.array(floats(t[38:47]), F).reshape(3, 3)
    inv_p = np.array(floats(t[47:50]), F)
    back = np.array(floats(t[50:53]), F)
    ta, tb = a.matrix(), b.matrix()
    ref_t = (ta @ tb).astype(F)
    ref_p = (a.p @ tb + b.p).astype(F)
    ref_cp = ((p @ ta + a.p) @ tb + b.p).astype(F)
    ref_inv = np.linalg.inv(ref_t).astype(F)
    ref_inv_p = (-ref_p @ ref_inv).astype(F)
    scale = max(1.0, float(np.max(np.abs(ref_inv))) * float(np.max(np.abs(ref_t))))
    return (close(c_t, ref_t) and close(c_p, ref_p, 4 * REL) and close(cp, ref_cp, 4 * REL)
            and close(inv_t, ref_inv, 4 * REL * scale) and close(inv_p, ref_inv_p, 8 * REL * scale)
            and close(back, p, 8 * REL * scale))


def check_split(t):
    az, el, tw = floats(t[0:3])
    s = np.array(floats(t[3:6]), F)
    rot = np.array(floats(t[6:15]), F).reshape(3, 3)
    d = np.array(floats(t[15:24]), F).reshape(3, 3)
    total = (np.diag(s) @ euler_matrix(az, el, tw)).astype(F)
    # Always: R is a proper rotation and D * R gives back T.
    ok = close(rot @ rot.T, np.eye(3)) and abs(np.linalg.det(rot) - 1) < 1e-5
    ok = ok and close(d @ rot, total, 2 * REL)
    if np.all(s > 0):
        # Scaled rotation: the factors themselves come back.
        ok = ok and close(rot, euler_matrix(az, el, tw), 2 * REL) and close(d, np.diag(s), 2 * REL)
    else:
        # Mirrored: the direction is T's row 2, normalised.
        ok = ok and close(rot[2], total[2] / np.linalg.norm(total[2]), 2 * REL)
    return ok


def check_slerp(t):
    q0 = np.array(floats(t[0:4]), F)
    q1 = np.array(floats(t[4:8]), F)
    u = float(t[8])
    got = np.array(floats(t[9:13]), F)
    r = qmul(np.array([-q0[0], -q0[1], -q0[2], q0[3]], F), q1)
    w = min(1.0, max(-1.0, float(r[3])))
    theta = math.acos(w)
    if math.sin(theta) < 1e-4:
        ref = ((1 - u) * q0.astype(np.float64) + u * q1.astype(np.float64))
        return close(got, ref, 1e-4)
    axis = r[:3].astype(np.float64) / math.sin(theta)
    power = np.array([*(axis * math.sin(u * theta)), math.cos(u * theta)], F)
    return close(got, qmul(q0, power), 4 * REL)


def check_frustum(t):
    fov, minx, miny, maxx, maxy, near, far = floats(t[0:7])
    cam = Params(t[7:17])
    p = np.array(floats(t[17:20]), np.float64)
    inside = t[20] == "1"
    m = cam.matrix().astype(np.float64)
    local = (p - cam.p.astype(np.float64)) @ np.linalg.inv(m)
    x, y, z = local
    tt = math.tan(math.radians(fov) / 2)
    # Each test is g <= 0 for a point inside.
    gs = [near - z, z - far]
    for v, sign, coord in ((minx, -1, x), (maxx, 1, x), (miny, -1, y), (maxy, 1, y)):
        a = math.atan(v * tt)
        gs.append(sign * (math.cos(a) * coord - math.sin(a) * z) - 0.01)
    if any(abs(g) < 1e-3 for g in gs):
        return None  # too close to a plane to tell
    return inside == all(g <= 0 for g in gs)


CHECKS = {"E": check_euler, "T": check_transform, "S": check_split, "Q": check_slerp, "F": check_frustum}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    cmd = [sys.argv[1]] + sys.argv[2:4]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    passed = failed = skipped = 0
    counts = {}
    for line in out.splitlines():
        tokens = line.split()
        if not tokens:
            continue
        kind = tokens[0]
        result = CHECKS[kind](tokens[1:])
        counts[kind] = counts.get(kind, 0) + 1
        if result is None:
            skipped += 1
        elif result:
            passed += 1
        else:
            failed += 1
            if failed <= 20:
                print("mismatch:", line)
    kinds = ", ".join(f"{k} {n}" for k, n in sorted(counts.items()))
    print(f"records: {kinds}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if passed == 0 or any(counts.get(k, 0) == 0 for k in CHECKS):
        print("math_table printed no records of some kind")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
