#!/usr/bin/python3
# The outside side of the certificate tests, through python3-cryptography.
#   read HEX...            one line per certificate: its members as the tests write them
#   verify CERT ISSUER...  "ok" or "bad" per pair: the issuer's key over the signed part
#   ski HEX...             the key identifier of the subject key (SHA-1 of the subjectPublicKey
#                          bits) and the one the certificate carries
#   tbs HEX...             the signed part of each certificate
#   years HEX...           the years of notBefore and notAfter
#   dated STAMP            a self-signed P-256 certificate (hex) from 1950-01-01 to the UTC
#                          time yyyymmddhhmmss: UTCTime before 2050, else GeneralizedTime
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import NameOID


def load(text):
    return x509.load_der_x509_certificate(bytes.fromhex(text))


def name_text(name):
    parts = []
    for rdn in name.rdns:
        for attribute in rdn:
            value = attribute.value
            if isinstance(value, bytes):
                value = value.decode("latin-1")
            parts.append(attribute.oid.dotted_string + "=" + value.encode("utf-8").hex())
    return ";".join(parts)


def stamp(moment):
    return moment.strftime("%Y%m%d%H%M%S")


def key_text(key):
    if isinstance(key, rsa.RSAPublicKey):
        return "rsa%d" % key.key_size
    if isinstance(key, ec.EllipticCurvePublicKey):
        return "ec-" + key.curve.name
    return "other"


def read(text):
    cert = load(text)
    extensions = ";".join(e.oid.dotted_string + ("!" if e.critical else "") for e in cert.extensions)
    fields = [
        "v%d" % cert.version.value,
        "%x" % cert.serial_number,
        cert.signature_algorithm_oid.dotted_string,
        name_text(cert.issuer),
        name_text(cert.subject),
        stamp(cert.not_valid_before),
        stamp(cert.not_valid_after),
        extensions,
        key_text(cert.public_key()),
        cert.signature.hex(),
    ]
    return "|".join(fields)


def verify(cert_text, issuer_text):
    cert = load(cert_text)
    key = load(issuer_text).public_key()
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(cert.signature, cert.tbs_certificate_bytes, padding.PKCS1v15(),
                       cert.signature_hash_algorithm)
        else:
            key.verify(cert.signature, cert.tbs_certificate_bytes, ec.ECDSA(cert.signature_hash_algorithm))
        return "ok"
    except Exception:
        return "bad"


def dated(text):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "dated.example")])
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(datetime.datetime(1950, 1, 1))
            .not_valid_after(datetime.datetime.strptime(text, "%Y%m%d%H%M%S"))
            .sign(key, hashes.SHA256()))
    return cert.public_bytes(serialization.Encoding.DER).hex()


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    for i, text in enumerate(arguments):
        if command == "read":
            try:
                print(read(text))
            except Exception as error:
                print("error " + type(error).__name__)
        elif command == "verify" and i % 2 == 0:
            print(verify(text, arguments[i + 1]))
        elif command == "dated":
            print(dated(text))
        elif command == "ski":
            cert = load(text)
            carried = cert.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
            print(x509.SubjectKeyIdentifier.from_public_key(cert.public_key()).digest.hex() + " " + carried.hex())
        elif command == "tbs":
            print(load(text).tbs_certificate_bytes.hex())
        elif command == "years":
            cert = load(text)
            print("%d %d" % (cert.not_valid_before.year, cert.not_valid_after.year))


main()
