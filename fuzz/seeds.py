#!/usr/bin/env python3
"""Writes the seed corpora of the structured targets (stored_records, zpl, document_codec's odd road) in the
input form that fuzz/fuzz_input.h reads. Run from the top of the tree: python3 fuzz/seeds.py
The vocabularies below must list the words in the same order as the targets do."""
import os
import struct

RECORD_WORDS = [
    "nome", "criado_por", "criado_em", "workspace_id", "versao_atual", "numero_versao_atual", "deletado",
    "deletado_em", "deletado_por", "zpl_raw", "numero_versao", "variaveis", "tipo", "placeholder",
    "valor_preview", "largura_polegadas", "altura_polegadas", "dpmm", "template_id", "tags",
    "template_version_id", "valores", "modelo", "usb_identifier", "user_id", "fichela_id",
    "fichela_version_id", "impressora_id", "status", "timestamp", "quantidade", "motivo_falha",
    "reimpressao_de", "role", "entrou_em", "email", "workspace_nome", "expira_em", "ultimo_envio_em",
    "sucesso", "falha", "admin", "usuario", "aceito", "expirado", "pendente", "texto", "numero", "data_hora",
    "codigo", "{{nome}}", "^XA^FD{{nome}}^FS^XZ", "0x0A5F:0x0120", " Etiqueta ", ""]

ZPL_WORDS = [
    "nome", "a", "b", "codigo", "data", "x_1", "A", "{{a}}", "{{b}}", "{{nome}}", "{", "}", "{{", "}}", "a}}",
    "{{nome", "{a}", "", "preço", "^FD", "ç", "{{{a}}}", "b}}{{a", "0", "\U0001F600"]


class Writer:
    def __init__(self, words):
        self.words = words
        self.out = bytearray()

    def u8(self, v):
        self.out.append(v & 0xFF)

    def text(self, s):
        b = s.encode("utf-8")
        assert len(b) < 0x80
        self.u8(len(b))
        self.out += b

    def word(self, s):
        if s in self.words:
            self.u8(self.words.index(s))
        else:
            self.u8(0xFF)
            self.text(s)

    def value(self, v):
        if v is None:
            self.u8(0)
        elif isinstance(v, bool):
            self.u8(1)
            self.u8(1 if v else 0)
        elif isinstance(v, int):
            if -128 <= v < 128:
                self.u8(3)
                self.u8(v)
            else:
                self.u8(2)
                self.out += struct.pack("<q", v)
        elif isinstance(v, float):
            self.u8(4)
            self.out += struct.pack("<d", v)
        elif isinstance(v, tuple):  # (seconds, nanoseconds): a timestamp
            self.u8(5)
            self.out += struct.pack("<qI", v[0], v[1])
        elif isinstance(v, str):
            self.u8(6)
            self.word(v)
        elif isinstance(v, list):
            self.u8(7)
            self.u8(len(v))
            for e in v:
                self.value(e)
        elif isinstance(v, dict):
            self.u8(8)
            self.map(v)
        else:
            raise TypeError(v)

    def map(self, m):
        self.u8(len(m))
        for k, v in m.items():
            self.word(k)
            self.value(v)

    def document(self, doc_id, data):
        self.u8(0 if data is not None else 1)
        self.word(doc_id)
        if data is not None:
            self.map(data)


T = (1767225600, 120000000)
AUDIT = {"criado_em": T, "criado_por": "uid1"}

RECORDS = {
    "template": {"workspace_id": "w1", "nome": "Caixa", "versao_atual": "v1", "numero_versao_atual": 2,
                 "deletado": False, **AUDIT},
    "template_version": {"zpl_raw": "^XA^FD{{nome}}^FS^XZ", "numero_versao": 1,
                         "variaveis": [{"nome": "nome", "tipo": "texto", "placeholder": "{{nome}}",
                                        "valor_preview": "Ana"},
                                       {"nome": "codigo", "tipo": "codigo", "placeholder": "{{codigo}}"}],
                         "largura_polegadas": 4, "altura_polegadas": 5.905511811023622, "dpmm": 8, **AUDIT},
    "fichela": {"workspace_id": "w1", "nome": "Lote", "template_id": "t1", "versao_atual": "v1",
                "numero_versao_atual": 1, "tags": [" Frio ", "frio", "A"], "deletado": True,
                "deletado_em": T, "deletado_por": "uid1", **AUDIT},
    "fichela_version": {"template_version_id": "tv1", "valores": {"nome": "Ana", "codigo": 7, "x": [1.5, None]},
                        "numero_versao": 3.7, **AUDIT},
    "impressora": {"workspace_id": "w1", "nome": "Zebra", "modelo": "ZD220", "usb_identifier": "0x0A5F:0x0120",
                   "criado_em": T},
    "print_log": {"workspace_id": "w1", "user_id": "uid1", "fichela_id": "f1", "fichela_version_id": "fv1",
                  "template_id": "t1", "template_version_id": "tv1", "impressora_id": "p1",
                  "status": "sucesso", "timestamp": T, "quantidade": 3, "reimpressao_de": "log123456"},
    "workspace": {"nome": "Expedição Norte", **AUDIT},
    "membership": {"workspace_id": "w1", "user_id": "uid1", "role": "admin", "entrou_em": T},
    "invite": {"email": "ana@example.com", "workspace_id": "w1", "workspace_nome": "Expedição",
               "status": "pendente", "expira_em": (1767830400, 0), "criado_por": "uid1", "criado_em": T,
               "ultimo_envio_em": T},
    "profile": {"nome": "Ana", "email": "ana@example.com"},
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(data))


def records():
    for name, data in RECORDS.items():
        w = Writer(RECORD_WORDS)
        w.document(name + "-id", data)
        write(f"fuzz/corpus/stored_records/{name}", w.out)
    # Documents that meet each other: a template version with a fichela version, log entries to sum, a
    # membership with its profile, and a missing document.
    pairs = {"print_pair": [("template_version", "tv1"), ("fichela_version", "fv1")],
             "log_list": [("print_log", "l1"), ("print_log", "l2")],
             "member_profile": [("membership", "uid1_w1"), ("profile", "uid1")]}
    for name, docs in pairs.items():
        w = Writer(RECORD_WORDS)
        for kind, doc_id in docs:
            w.document(doc_id, RECORDS[kind])
        write(f"fuzz/corpus/stored_records/{name}", w.out)
    w = Writer(RECORD_WORDS)
    w.document("gone", None)
    write("fuzz/corpus/stored_records/missing", w.out)


def zpl():
    def case(name, variables, values, text, code="FCH-abc-def", offset=0, utf16=False):
        w = Writer(ZPL_WORDS)
        w.out += struct.pack("<i", offset)
        w.u8((0 if code is None else 1) | (2 if utf16 else 0))
        if code is not None:
            w.text(code)
        w.u8(len(variables))
        for var_name, var_type in variables:
            w.word(var_name)
            w.u8(["texto", "numero", "data_hora", "codigo"].index(var_type))
        w.u8(len(values))
        for k, v in values.items():
            w.word(k)
            w.word(v)
        w.out += text.encode("utf-16-le", "surrogatepass") if utf16 else text.encode("utf-8")
        write(f"fuzz/corpus/zpl/{name}", w.out)

    case("label", [("nome", "texto"), ("codigo", "codigo"), ("data", "data_hora")], {"nome": "Ana"},
         "^XA^FO50,50^A0N,40^FD{{nome}}^FS^FO50,120^BCN^FD{{codigo}}^FS^FO50,200^FD{{data}}^FS^XZ")
    case("chain", [("a", "texto"), ("b", "texto")], {"a": "{{b}}", "b": "x"}, "^XA^FD{{a}}{{b}}^FS^XZ")
    case("glue", [("a", "texto"), ("b", "numero")], {"a": "{", "b": "b}}{{a"}, "{{a}}{{{b}}}{{nome}}")
    case("undeclared", [("a", "texto")], {"nome": "Ana"}, "{{nome}} {{a}} {{ a }} {{}} {{preço}}")
    case("repeated", [("a", "texto"), ("a", "codigo"), ("b", "codigo")], {}, "{{a}}{{b}}{{a}}", code=None)
    case("utf16", [("a", "texto")], {"a": "ç"}, "^FD{{a}}\ud800{{a}}\U0001F600^FS", utf16=True)


def cbor(v):
    """The store's file encoding (src/platform/firebase/embedded/document_codec.h)."""
    def head(major, n):
        if n < 24:
            return bytes([major << 5 | n])
        for extra, fmt in ((24, ">B"), (25, ">H"), (26, ">I"), (27, ">Q")):
            if n < 1 << (8 * struct.calcsize(fmt)):
                return bytes([major << 5 | extra]) + struct.pack(fmt, n)
    if v is None:
        return b"\xf6"
    if isinstance(v, bool):
        return b"\xf5" if v else b"\xf4"
    if isinstance(v, int):
        return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, float):
        return b"\xfb" + struct.pack(">d", v)
    if isinstance(v, str):
        b = v.encode("utf-8")
        return head(3, len(b)) + b
    if isinstance(v, tuple):
        return head(6, 1001) + cbor({1: v[0], -9: v[1]})
    if isinstance(v, list):
        return head(4, len(v)) + b"".join(cbor(e) for e in v)
    if isinstance(v, dict):
        return head(5, len(v)) + b"".join(cbor(k) + cbor(e) for k, e in v.items())
    raise TypeError(v)


def codec():
    for name, data in RECORDS.items():
        write(f"fuzz/corpus/document_codec/{name}", b"\x00" + cbor(data))
    write("fuzz/corpus/document_codec/empty", b"\x00" + cbor({}))
    write("fuzz/corpus/document_codec/numbers",
          b"\x00" + cbor({"a": -(1 << 63), "b": (1 << 63) - 1, "c": 8.0, "d": float("nan"), "e": [[[]]]}))
    # Nesting at the limit, one past it, and as deep as a damaged file might go.
    for name, depth in (("deep20", 20), ("deep21", 21), ("deep5000", 5000)):
        write(f"fuzz/corpus/document_codec/{name}", b"\x00\xa1" + cbor("a") + b"\x81" * (depth - 1) + b"\x80")
    w = Writer(["nome", "a"])
    w.u8(1)  # the odd road: a document built from the input
    w.map({"nome": "Ana", "a": [1, 2.5, True, None, (1767225600, 5), {"nome": "x"}]})
    write("fuzz/corpus/document_codec/built", w.out)


if __name__ == "__main__":
    records()
    zpl()
    codec()
