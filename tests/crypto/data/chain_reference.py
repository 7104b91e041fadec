#!/usr/bin/python3
# Makes the certificate chains of the path validation tests with
# python3-cryptography: one folder per case under the given folder, holding
# chain.pem (what the peer sends, end entity first) and ca.pem (the anchor).
# Dates lie around now, so tools that check at the present time agree.
import datetime
import os
import sys
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

warnings.simplefilter("ignore")
out = sys.argv[1]
now = datetime.datetime.utcnow().replace(microsecond=0)
day = datetime.timedelta(days=1)

root_key = rsa.generate_private_key(65537, 2048)
mid_key = ec.generate_private_key(ec.SECP256R1())
mid2_key = rsa.generate_private_key(65537, 2048)
leaf_key = ec.generate_private_key(ec.SECP256R1())
rsa_leaf_key = rsa.generate_private_key(65537, 2048)
other_key = ec.generate_private_key(ec.SECP256R1())


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Chain Test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def ku(**bits):
    flags = dict(digital_signature=False, content_commitment=False, key_encipherment=False,
                 data_encipherment=False, key_agreement=False, key_cert_sign=False, crl_sign=False,
                 encipher_only=False, decipher_only=False)
    flags.update(bits)
    return x509.KeyUsage(**flags)


def cert(subject, key, issuer, signer, hash_=hashes.SHA256(), start=None, end=None, ext=(), aki_key=None):
    b = (x509.CertificateBuilder().subject_name(name(subject)).issuer_name(name(issuer))
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(start or now - 10 * day).not_valid_after(end or now + 100 * day)
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), False)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key((aki_key or signer).public_key()),
                        False))
    for e, critical in ext:
        b = b.add_extension(e, critical)
    return b.sign(signer, hash_)


def ca_ext(path=None, usage=True, bc=True, is_ca=True, extra=()):
    ext = []
    if bc:
        ext.append((x509.BasicConstraints(ca=is_ca, path_length=path), True))
    if usage is True:
        ext.append((ku(key_cert_sign=True, crl_sign=True), True))
    elif usage:
        ext.append((usage, True))
    return ext + list(extra)


def leaf_ext(dns=("host.test",), ips=(), eku=(ExtendedKeyUsageOID.SERVER_AUTH,), usage=None, extra=()):
    ext = []
    names = [x509.DNSName(d) for d in dns] + [x509.IPAddress(__import__("ipaddress").ip_address(i)) for i in ips]
    if names:
        ext.append((x509.SubjectAlternativeName(names), False))
    if eku:
        ext.append((x509.ExtendedKeyUsage(list(eku)), False))
    ext.append((usage or ku(digital_signature=True), True))
    return ext + list(extra)


root = cert("Chain Root", root_key, "Chain Root", root_key, ext=ca_ext())
mid = cert("Chain Mid", mid_key, "Chain Root", root_key, hashes.SHA384(), ext=ca_ext())
cases = {}


def leaf(**kw):
    key = kw.pop("key", leaf_key)
    signer = kw.pop("signer", mid_key)
    start, end = kw.pop("start", None), kw.pop("end", None)
    return cert(kw.pop("cn", "host.test"), key, "Chain Mid", signer, start=start, end=end, ext=leaf_ext(**kw),
                aki_key=mid_key)


def chain_with_mid(m, **kw):
    return [leaf(**kw), m]


cases["good"] = chain_with_mid(mid)
cases["leaf_expired"] = chain_with_mid(mid, start=now - 30 * day, end=now - day)
cases["leaf_future"] = chain_with_mid(mid, start=now + day, end=now + 30 * day)
cases["mid_expired"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key, start=now - 30 * day,
                                     end=now - day, ext=ca_ext())]
cases["mid_future"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key, start=now + day,
                                    end=now + 30 * day, ext=ca_ext())]
cases["wildcard"] = chain_with_mid(mid, dns=("*.w.test",))
cases["partial_wildcard"] = chain_with_mid(mid, dns=("f*.w.test",))
cases["ip"] = chain_with_mid(mid, dns=(), ips=("127.0.0.1",))
cases["cn_only"] = chain_with_mid(mid, dns=())
cases["mid_no_bc"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key, ext=ca_ext(bc=False))]
cases["mid_ca_false"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key, ext=ca_ext(is_ca=False))]
cases["mid_no_certsign"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key,
                                         ext=ca_ext(usage=ku(digital_signature=True)))]
# root -> Chain Top (pathlen 0) -> Chain Mid -> leaf
top = cert("Chain Top", mid2_key, "Chain Root", root_key, ext=ca_ext(path=0))
mid_under_top = cert("Chain Mid", mid_key, "Chain Top", mid2_key, ext=ca_ext())
cases["beyond_pathlen"] = [leaf(), mid_under_top, top]
top1 = cert("Chain Top", mid2_key, "Chain Root", root_key, ext=ca_ext(path=1))
unrelated = cert("Chain Other", other_key, "Chain Other", other_key, ext=ca_ext())
cases["out_of_order"] = [leaf(), top1, unrelated, mid_under_top]
cases["unknown_critical"] = chain_with_mid(mid, extra=((x509.UnrecognizedExtension(
    x509.ObjectIdentifier("1.3.6.1.4.1.55555.1"), b"\x05\x00"), True),))
cases["client_only"] = chain_with_mid(mid, eku=(ExtendedKeyUsageOID.CLIENT_AUTH,))
cases["nc_excluded"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key, ext=ca_ext(
    extra=((x509.NameConstraints(None, [x509.DNSName("host.test")]), True),)))]
cases["nc_permitted"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key, ext=ca_ext(
    extra=((x509.NameConstraints([x509.DNSName("host.test")], None), True),)))]
cases["sha1_mid"] = [leaf(), cert("Chain Mid", mid_key, "Chain Root", root_key, hashes.SHA1(), ext=ca_ext())]
cases["stops_below"] = [leaf()]
cases["wrong_key"] = chain_with_mid(mid, signer=other_key)
cases["no_digital_signature"] = chain_with_mid(mid, key=rsa_leaf_key, usage=ku(key_encipherment=True))
cases["rsa_leaf"] = chain_with_mid(mid, key=rsa_leaf_key)

for case, chain in cases.items():
    folder = os.path.join(out, case)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "chain.pem"), "wb") as f:
        for c in chain:
            f.write(c.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(root.public_bytes(serialization.Encoding.PEM))
    print(case)

# Two authorities that issued each other, and an end entity under one of them:
# no path reaches the anchor.
loop_a_key, loop_b_key = ec.generate_private_key(ec.SECP256R1()), ec.generate_private_key(ec.SECP256R1())
loop_a = cert("Loop A", loop_a_key, "Loop B", loop_b_key, ext=ca_ext())
loop_b = cert("Loop B", loop_b_key, "Loop A", loop_a_key, ext=ca_ext())
loop_leaf = cert("host.test", leaf_key, "Loop A", loop_a_key, ext=leaf_ext())
folder = os.path.join(out, "loop")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "chain.pem"), "wb") as f:
    for c in (loop_leaf, loop_a, loop_b):
        f.write(c.public_bytes(serialization.Encoding.PEM))
with open(os.path.join(folder, "ca.pem"), "wb") as f:
    f.write(root.public_bytes(serialization.Encoding.PEM))
print("loop")

# 31 self-issued authorities of one name and key, none under the anchor.
many_key = ec.generate_private_key(ec.SECP256R1())
many = [cert("Many", many_key, "Many", many_key, ext=ca_ext()) for _ in range(31)]
folder = os.path.join(out, "many_self_issued")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "chain.pem"), "wb") as f:
    for c in [cert("host.test", leaf_key, "Many", many_key, ext=leaf_ext())] + many:
        f.write(c.public_bytes(serialization.Encoding.PEM))
with open(os.path.join(folder, "ca.pem"), "wb") as f:
    f.write(root.public_bytes(serialization.Encoding.PEM))
print("many_self_issued")

# Nine of them: their 81 checks stay under the bound, the paths they combine into do not.
folder = os.path.join(out, "nine_self_issued")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "chain.pem"), "wb") as f:
    for c in [cert("host.test", leaf_key, "Many", many_key, ext=leaf_ext())] + many[:9]:
        f.write(c.public_bytes(serialization.Encoding.PEM))
with open(os.path.join(folder, "ca.pem"), "wb") as f:
    f.write(root.public_bytes(serialization.Encoding.PEM))
print("nine_self_issued")
