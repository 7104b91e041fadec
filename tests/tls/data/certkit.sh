#!/bin/sh
# Makes the certificates of the TLS tests with openssl: certkit.sh <folder> <key folder>.
# RSA keys are slow to make, so they are kept in the key folder and reused by later runs;
# every certificate is new. In <folder>, for each certificate NAME: NAME.pem (the certificate),
# NAME.key, NAME.issuers.pem (what a server sends after it, maybe empty) and NAME.chain.pem
# (both). trust/ holds the authority the tests trust, track/ a self-signed track certificate.
set -e
out=$1
keys=$2
mkdir -p "$out/trust" "$out/track" "$out/new" "$keys"
cd "$out"
: > index.txt
echo 1000 > serial

# Kept RSA keys: made side by side on the first run, each renamed into place when complete.
rsakey() {
    if [ ! -s "$keys/$1.key" ]; then
        t=$(mktemp "$keys/.$1.XXXXXX")
        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$2 -out "$t" 2>/dev/null
        mv "$t" "$keys/$1.key"
    fi
}
# One process makes them while the others of a parallel run wait for it.
(
    flock 9
    rsakey ca 3072 & rsakey other 2048 & rsakey rsa2048 2048 & rsakey rsa3072 3072 & rsakey rsa4096 4096 &
    wait
) 9>"$keys/.lock"
for k in ca other rsa2048 rsa3072 rsa4096; do
    [ -s "$keys/$k.key" ] || { echo "no key $k" >&2; exit 1; }
done

cat > kit.cnf <<'CNF'
[ca]
default_ca = kit
[kit]
database = index.txt
new_certs_dir = new
serial = serial
default_md = sha256
policy = any
unique_subject = no
email_in_dn = no
[any]
commonName = supplied
organizationName = optional
[nocommonname]
commonName = optional
organizationName = optional
[root]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[mid]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[notca]
basicConstraints = critical,CA:false
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[rsa]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[ec]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[wronghost]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.test
[wildcard]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:*.track.test
[dnsonly]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
[nocnwrong]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.test,IP:127.0.0.1
[iponly]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
[signonly]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[encipheronly]
basicConstraints = CA:false
keyUsage = critical,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[client]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
[track]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
CNF

eckey() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:$2 -out "$1.key" 2>/dev/null
}

# root NAME KEY CN
root() {
    cp "$keys/$2.key" "$1.key"
    openssl req -x509 -new -key "$1.key" -subj "/O=Lapwright Tests/CN=$3" -days 30 -sha256 \
        -config kit.cnf -extensions root -out "$1.pem" 2>/dev/null
    : > "$1.issuers.pem"
    cp "$1.pem" "$1.chain.pem"
}

# issue NAME ISSUER SECTION CN [openssl ca options...]: a certificate for NAME.key
issue() {
    name=$1 issuer=$2 section=$3 cn=$4
    shift 4
    subject="/O=Lapwright Tests/CN=$cn"
    # "-": no common name, the alternative names alone name the holder.
    [ "$cn" = - ] && subject="/O=Lapwright Tests"
    openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr" 2>/dev/null
    openssl ca -batch -config kit.cnf -cert "$issuer.pem" -keyfile "$issuer.key" -in "$name.csr" \
        -extfile kit.cnf -extensions "$section" -notext -out "$name.pem" "$@" 2>/dev/null
    rm -f "$name.csr"
    # A root issuer is not sent; an intermediate is, with whatever it was sent with.
    if [ -s "$issuer.issuers.pem" ] || [ "$issuer" = mid ] || [ "$issuer" = notca ]; then
        cat "$issuer.pem" "$issuer.issuers.pem" > "$name.issuers.pem"
    else
        : > "$name.issuers.pem"
    fi
    cat "$name.pem" "$name.issuers.pem" > "$name.chain.pem"
}

root ca ca "Lapwright Test CA"
root other other "Unknown Test CA"
eckey mid P-384
issue mid ca mid "Lapwright Test Intermediate" -days 30
: > mid.issuers.pem
eckey notca P-256
issue notca ca notca "Not A CA" -days 30
: > notca.issuers.pem

for k in rsa2048 rsa3072 rsa4096; do
    cp "$keys/$k.key" "$k.key"
    issue $k mid rsa localhost -days 30
done
for c in P-256:p256 P-384:p384 P-521:p521; do
    eckey "${c#*:}" "${c%%:*}"
    issue "${c#*:}" mid ec localhost -days 30
done
eckey expired P-256
issue expired mid ec localhost -startdate 20200101000000Z -enddate 20200201000000Z
eckey notyet P-256
issue notyet mid ec localhost -startdate 20400101000000Z -enddate 20410101000000Z
for v in wronghost wildcard dnsonly; do
    eckey $v P-256
    issue $v mid $v localhost -days 30
done
# The registry client's own check of the server's names, past the TLS layer's: a common name
# other than the host (othercn), no common name with the host's DNS name (nocn), no common
# name and only another DNS name beside the address (nocnwrong).
eckey othercn P-256
issue othercn mid ec other.test -days 30
eckey nocn P-256
issue nocn mid dnsonly - -days 30 -policy nocommonname
eckey nocnwrong P-256
issue nocnwrong mid nocnwrong - -days 30 -policy nocommonname
# Named by its address alone: a common name would stand in for a missing DNS name.
eckey iponly P-256
issue iponly mid iponly "Timing Box" -days 30
for v in signonly encipheronly; do
    cp "$keys/rsa2048.key" "$v.key"
    issue $v mid $v localhost -days 30
done
eckey sha1 P-256
issue sha1 mid ec localhost -days 30 -md sha1
eckey unknownca P-256
issue unknownca other ec localhost -days 30
cat other.pem > unknownca.issuers.pem
cat unknownca.pem unknownca.issuers.pem > unknownca.chain.pem
eckey nocamid P-256
issue nocamid notca ec localhost -days 30
eckey direct P-256
issue direct ca ec localhost -days 30

# Client certificates: under the intermediate, expired, under the root nobody trusts.
eckey client P-256
issue client mid client "Timing Client" -days 30
cp "$keys/rsa2048.key" clientrsa.key
issue clientrsa mid client "Timing RSA Client" -days 30
eckey clientexpired P-256
issue clientexpired mid client "Expired Client" -startdate 20200101000000Z -enddate 20200201000000Z
eckey clientunknown P-256
issue clientunknown other client "Unknown Client" -days 30
cat other.pem > clientunknown.issuers.pem
cat clientunknown.pem clientunknown.issuers.pem > clientunknown.chain.pem

eckey track P-256
openssl req -x509 -new -key track.key -subj "/O=Kart Track/CN=localhost" -days 30 -sha256 \
    -config kit.cnf -extensions track -out track.pem 2>/dev/null
: > track.issuers.pem
cp track.pem track.chain.pem

cp ca.pem trust/ca.pem
cp track.pem track/track.pem
rm -rf new index.txt* serial*
echo made
