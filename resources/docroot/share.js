/* The share's page: a small file manager over the share's text answers.
 * Answers use single-quoted object text, so they are read by a strict parser below, never evaluated. */
(function () {
    "use strict";

    var PASSWORD_HEADER = "X-Share-Password";
    var GUID_KEY = "vantorilex.guid";

    var state = {
        dir: "/",
        guid: sessionStorage.getItem(GUID_KEY) || "",
        items: [],
        selected: new Set(),
        uploading: 0,
        zipTimer: null
    };

    // ---- answers -------------------------------------------------------------------------------

    function parseAnswer(text) {
        var pos = 0;

        function fail(what) {
            throw new SyntaxError("Unexpected answer (" + what + " at " + pos + ")");
        }
        function peek() { return text.charAt(pos); }
        function expect(ch) {
            if (text.charAt(pos) !== ch) fail("expected " + ch);
            pos++;
        }
        function value() {
            var ch = peek();
            if (ch === "{") return object();
            if (ch === "[") return array();
            if (ch === "'" || ch === "\"") return string();
            if (ch === "-" || (ch >= "0" && ch <= "9")) return number();
            fail("value");
        }
        function object() {
            var out = Object.create(null);
            expect("{");
            if (peek() === "}") { pos++; return out; }
            for (;;) {
                var key = string();
                expect(":");
                out[key] = value();
                if (peek() === ",") { pos++; continue; }
                expect("}");
                return out;
            }
        }
        function array() {
            var out = [];
            expect("[");
            if (peek() === "]") { pos++; return out; }
            for (;;) {
                out.push(value());
                if (peek() === ",") { pos++; continue; }
                expect("]");
                return out;
            }
        }
        function string() {
            var quote = peek();
            if (quote !== "'" && quote !== "\"") fail("string");
            pos++;
            var out = "";
            for (;;) {
                if (pos >= text.length) fail("end of text in string");
                var ch = text.charAt(pos++);
                if (ch === quote) return out;
                if (ch !== "\\") { out += ch; continue; }
                var esc = text.charAt(pos++);
                switch (esc) {
                case "n": out += "\n"; break;
                case "r": out += "\r"; break;
                case "t": out += "\t"; break;
                case "b": out += "\b"; break;
                case "f": out += "\f"; break;
                case "u":
                    var hex = text.substr(pos, 4);
                    if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail("escape");
                    out += String.fromCharCode(parseInt(hex, 16));
                    pos += 4;
                    break;
                case "": fail("escape");
                default: out += esc; // \' \" \\ \/ and any other character stand for themselves
                }
            }
        }
        function number() {
            var m = /^-?\d+(\.\d+)?/.exec(text.slice(pos));
            if (!m) fail("number");
            pos += m[0].length;
            return Number(m[0]);
        }

        var result = value();
        if (pos !== text.trim().length) fail("trailing text");
        return result;
    }

    // ---- addresses -----------------------------------------------------------------------------

    function encodePath(dir) {
        return dir.split("/").map(encodeURIComponent).join("/");
    }
    function joinPath(dir, name) {
        return (dir === "/" ? "" : dir) + "/" + name;
    }
    function parentOf(dir) {
        var cut = dir.lastIndexOf("/");
        return cut <= 0 ? "/" : dir.slice(0, cut);
    }
    function query(params) {
        var parts = [];
        Object.keys(params).forEach(function (key) {
            if (params[key] !== undefined && params[key] !== "")
                parts.push(encodeURIComponent(key) + "=" + encodeURIComponent(params[key]));
        });
        return parts.length ? "?" + parts.join("&") : "";
    }
    function urlFor(dir, params) {
        params.guid = state.guid;
        return encodePath(dir) + query(params);
    }
    // Delete and zip values are decoded twice by the server.
    function namesBody(names) {
        return names.map(function (name, i) {
            return "f" + String(i).padStart(6, "0") + "=" + encodeURIComponent(encodeURIComponent(name));
        }).join("&");
    }

    function request(method, url, options) {
        options = options || {};
        var headers = {};
        // Header values are Latin-1 only: the share decodes the percent-encoded UTF-8.
        if (options.password) headers[PASSWORD_HEADER] = encodeURIComponent(options.password);
        if (options.body !== undefined) headers["Content-Type"] = "application/x-www-form-urlencoded; charset=utf-8";
        return fetch(url, { method: method, headers: headers, body: options.body, credentials: "same-origin", cache: "no-store" })
            .then(function (response) {
                if (!response.ok) throw new Error("The share answered " + response.status + " " + response.statusText);
                return response.text();
            })
            .then(function (text) {
                var answer = parseAnswer(text);
                if (answer.guid) {
                    state.guid = answer.guid;
                    sessionStorage.setItem(GUID_KEY, answer.guid);
                }
                return answer;
            });
    }

    // ---- page ----------------------------------------------------------------------------------

    function $(id) { return document.getElementById(id); }

    function toast(message) {
        var box = $("status");
        box.textContent = message;
        box.hidden = false;
        clearTimeout(toast.timer);
        toast.timer = setTimeout(function () { box.hidden = true; }, 4000);
    }

    function formatSize(bytes) {
        if (bytes < 1024) return bytes + " B";
        var units = ["KB", "MB", "GB", "TB"];
        var value = bytes;
        var unit = -1;
        do { value /= 1024; unit++; } while (value >= 1024 && unit < units.length - 1);
        return value.toFixed(value < 10 ? 1 : 0) + " " + units[unit];
    }

    function kindOf(item) {
        if (item.isdir) return "Folder";
        var dot = item.name.lastIndexOf(".");
        if (dot <= 0 || dot === item.name.length - 1) return "File";
        return item.name.slice(dot + 1).toUpperCase() + " file";
    }

    function renderCrumbs() {
        var nav = $("crumbs");
        nav.textContent = "";
        var parts = state.dir === "/" ? [] : state.dir.slice(1).split("/");
        var link = document.createElement("a");
        link.textContent = "Documents";
        link.href = "#/";
        nav.appendChild(link);
        var path = "";
        parts.forEach(function (part, i) {
            var sep = document.createElement("span");
            sep.className = "sep";
            sep.textContent = "/";
            nav.appendChild(sep);
            path += "/" + part;
            var el = document.createElement(i === parts.length - 1 ? "span" : "a");
            el.textContent = part;
            if (i === parts.length - 1) el.className = "here";
            else el.href = "#" + encodePath(path);
            nav.appendChild(el);
        });
    }

    function renderRows() {
        var body = $("rows");
        body.textContent = "";
        state.items.forEach(function (item) {
            var row = document.createElement("tr");
            row.className = item.isdir ? "folder" : "file";

            var checkCell = document.createElement("td");
            checkCell.className = "check";
            var box = document.createElement("input");
            box.type = "checkbox";
            box.checked = state.selected.has(item.name);
            box.setAttribute("aria-label", "Select " + item.name);
            box.addEventListener("change", function () {
                if (box.checked) state.selected.add(item.name); else state.selected.delete(item.name);
                updateSelection();
            });
            checkCell.appendChild(box);
            row.appendChild(checkCell);

            var nameCell = document.createElement("td");
            var link = document.createElement("a");
            link.textContent = item.name;
            var path = joinPath(state.dir, item.name);
            if (item.isdir) {
                link.href = "#" + encodePath(path);
            } else {
                link.href = urlFor(path, { type: "file" });
                link.setAttribute("download", item.name);
            }
            nameCell.appendChild(link);
            row.appendChild(nameCell);

            var sizeCell = document.createElement("td");
            sizeCell.className = "num";
            sizeCell.textContent = item.isdir ? "\u2014" : formatSize(item.filesize);
            row.appendChild(sizeCell);

            var dateCell = document.createElement("td");
            dateCell.textContent = item.modDate || "";
            row.appendChild(dateCell);

            var kindCell = document.createElement("td");
            kindCell.textContent = kindOf(item);
            row.appendChild(kindCell);

            body.appendChild(row);
        });
        $("empty").hidden = state.items.length !== 0;
        updateSelection();
    }

    function updateSelection() {
        var names = new Set(state.items.map(function (item) { return item.name; }));
        state.selected.forEach(function (name) { if (!names.has(name)) state.selected.delete(name); });
        var count = state.selected.size;
        $("delete").disabled = count === 0;
        $("download-zip").disabled = count === 0;
        $("selection-count").textContent = count ? count + " selected" : "";
        $("select-all").checked = count > 0 && count === state.items.length;
    }

    // A listing answer either shows the folder or says which password is missing.
    function showListing(answer, dir) {
        if (answer.title) {
            $("title").textContent = answer.title;
            document.title = answer.title;
        }
        if (answer.isSame === 1 && Array.isArray(answer.items)) {
            state.dir = dir;
            state.items = answer.items.filter(function (item) {
                return item && typeof item.name === "string";
            });
            renderCrumbs();
            renderRows();
            return Promise.resolve(true);
        }
        if (answer.root === 1 && dir !== "/") {
            toast("A folder above this one is locked.");
            return load(parentOf(dir));
        }
        return askPassword(answer.detail || "").then(function (password) {
            if (password === null) {
                if (dir !== "/" && dir !== state.dir) return false;
                return dir === "/" ? false : load(parentOf(dir));
            }
            return load(dir, password);
        });
    }

    function load(dir, password) {
        return request("GET", urlFor(dir, { type: "list" }), { password: password })
            .then(function (answer) { return showListing(answer, dir); })
            .catch(function (error) { toast(error.message); return false; });
    }

    function askPassword(detail) {
        var dialog = $("password-dialog");
        $("password-detail").textContent = detail;
        $("password").value = "";
        return new Promise(function (resolve) {
            function done(value) {
                $("password-form").removeEventListener("submit", onSubmit);
                $("password-cancel").removeEventListener("click", onCancel);
                dialog.close();
                resolve(value);
            }
            function onSubmit(event) { event.preventDefault(); done($("password").value); }
            function onCancel() { done(null); }
            $("password-form").addEventListener("submit", onSubmit);
            $("password-cancel").addEventListener("click", onCancel);
            dialog.showModal();
            $("password").focus();
        });
    }

    function confirmDialog(title, text) {
        var dialog = $("confirm-dialog");
        $("confirm-title").textContent = title;
        $("confirm-text").textContent = text;
        return new Promise(function (resolve) {
            function done(value) {
                $("confirm-form").removeEventListener("submit", onSubmit);
                $("confirm-cancel").removeEventListener("click", onCancel);
                dialog.close();
                resolve(value);
            }
            function onSubmit(event) { event.preventDefault(); done(true); }
            function onCancel() { done(false); }
            $("confirm-form").addEventListener("submit", onSubmit);
            $("confirm-cancel").addEventListener("click", onCancel);
            dialog.showModal();
        });
    }

    // Delete and zip answer with a short text when a locked item needs its password first.
    function gated(type, names, password) {
        return request("POST", urlFor(state.dir, { type: type }), { body: namesBody(names), password: password })
            .then(function (answer) {
                if (answer.isSecret === 1 && answer.isSame === 0) {
                    var detail = answer.detail || ("\u201c" + answer.dir + "\u201d is locked.");
                    if (answer.detail) {
                        toast(answer.detail);
                        return null;
                    }
                    return askPassword(detail).then(function (again) {
                        return again === null ? null : gated(type, names, again);
                    });
                }
                return answer;
            });
    }

    function deleteSelection() {
        var names = Array.from(state.selected);
        var text = names.length === 1 ? "Delete \u201c" + names[0] + "\u201d?" : "Delete " + names.length + " items?";
        confirmDialog("Delete", text).then(function (ok) {
            if (!ok) return;
            gated("delete", names).then(function (answer) {
                if (!answer) return;
                state.selected.clear();
                showListing(answer, state.dir);
            }).catch(function (error) { toast(error.message); });
        });
    }

    function newFolder() {
        var dialog = $("folder-dialog");
        $("folder-name").value = "";
        function close() {
            $("folder-form").removeEventListener("submit", onSubmit);
            $("folder-cancel").removeEventListener("click", onCancel);
            dialog.close();
        }
        function onSubmit(event) {
            event.preventDefault();
            var name = $("folder-name").value.trim();
            close();
            if (!name) return;
            if (name === "." || name === ".." || /[\/\\\u0000]/.test(name)) {
                toast("A folder name cannot contain / or \\ and cannot be . or ..");
                return;
            }
            request("POST", urlFor(state.dir, { type: "createdir" }), { body: "name=" + encodeURIComponent(name) })
                .then(function (answer) { return showListing(answer, state.dir); })
                .catch(function (error) { toast(error.message); });
        }
        function onCancel() { close(); }
        $("folder-form").addEventListener("submit", onSubmit);
        $("folder-cancel").addEventListener("click", onCancel);
        dialog.showModal();
        $("folder-name").focus();
    }

    // ---- zip download ---------------------------------------------------------------------------

    function downloadZip() {
        var names = Array.from(state.selected);
        var dir = state.dir;
        gated("zip", names).then(function (answer) {
            if (!answer) return;
            var dialog = $("zip-dialog");
            $("zip-progress").value = 0;
            $("zip-text").textContent = "Starting\u2026";
            dialog.showModal();
            pollZip(dir);
        }).catch(function (error) { toast(error.message); });
    }

    function pollZip(dir, cancel) {
        clearTimeout(state.zipTimer);
        var params = { type: "status" };
        if (cancel) params.cancel = "1";
        request("GET", urlFor(dir, params)).then(function (status) {
            var dialog = $("zip-dialog");
            var total = Number(status.totalSize) || 0;
            var done = Number(status.currentSize) || 0;
            var percent = total ? Math.min(100, Math.round(done * 100 / total)) : 0;
            $("zip-progress").value = percent;
            $("zip-text").textContent = total ? formatSize(done) + " of " + formatSize(total) + " (" + percent + "%)" : "Starting\u2026";
            if (status.isFinished === 1) {
                dialog.close();
                if (status.isCancel === 1) { toast("Zip cancelled."); return; }
                if (!status.path) { toast("The zip could not be made."); return; }
                var link = document.createElement("a");
                link.href = "/" + query({ type: "downloadtemp", url: status.path, guid: state.guid });
                link.setAttribute("download", "");
                document.body.appendChild(link);
                link.click();
                link.remove();
                return;
            }
            if (!cancel) state.zipTimer = setTimeout(function () { pollZip(dir); }, 400);
            else state.zipTimer = setTimeout(function () { pollZip(dir); }, 200);
        }).catch(function (error) {
            $("zip-dialog").close();
            toast(error.message);
        });
    }

    // ---- uploads ---------------------------------------------------------------------------------

    var queue = [];

    function enqueue(files) {
        Array.from(files).forEach(function (file) {
            var row = document.createElement("div");
            row.className = "upload";
            var name = document.createElement("span");
            name.textContent = file.name;
            var bar = document.createElement("progress");
            bar.max = 100;
            bar.value = 0;
            var label = document.createElement("span");
            label.className = "state";
            label.textContent = "Waiting";
            row.appendChild(name);
            row.appendChild(bar);
            row.appendChild(label);
            $("uploads").appendChild(row);
            queue.push({ file: file, dir: state.dir, row: row, bar: bar, label: label });
        });
        pump();
    }

    function pump() {
        while (state.uploading < 2 && queue.length) startUpload(queue.shift());
    }

    function startUpload(job) {
        state.uploading++;
        var xhr = new XMLHttpRequest();
        xhr.open("POST", urlFor(job.dir, { type: "upload" }));
        xhr.setRequestHeader("Ajaxupload", "1");
        xhr.setRequestHeader("X-File-Name", encodeURIComponent(job.file.name));
        xhr.setRequestHeader("Content-Type", "application/octet-stream");
        job.label.textContent = "Uploading";
        xhr.upload.addEventListener("progress", function (event) {
            if (event.lengthComputable && event.total) job.bar.value = Math.round(event.loaded * 100 / event.total);
        });
        function finish(ok, message) {
            state.uploading--;
            job.bar.value = ok ? 100 : job.bar.value;
            job.label.textContent = message;
            if (!ok) job.row.classList.add("failed");
            else setTimeout(function () { job.row.remove(); }, 1500);
            if (ok && job.dir === state.dir) load(state.dir);
            pump();
        }
        xhr.addEventListener("load", function () {
            if (xhr.status < 200 || xhr.status >= 300) { finish(false, "Failed (" + xhr.status + ")"); return; }
            // A stored file is answered with the start page; a locked folder with a short answer.
            var text = xhr.responseText || "";
            if (text.charAt(0) === "{") {
                try {
                    var answer = parseAnswer(text);
                    if (answer.isSecret === 1 && answer.isSame === 0) { finish(false, "Locked"); return; }
                } catch (e) { /* not an answer: the page itself */ }
            }
            finish(true, "Done");
        });
        xhr.addEventListener("error", function () { finish(false, "Failed"); });
        xhr.addEventListener("abort", function () { finish(false, "Cancelled"); });
        xhr.send(job.file);
    }

    // ---- wiring ------------------------------------------------------------------------------------

    function dirFromHash() {
        var hash = location.hash.replace(/^#/, "");
        if (!hash || hash === "/") return "/";
        try {
            var dir = hash.split("/").map(decodeURIComponent).join("/");
            dir = dir.replace(/\/+$/, "");
            return dir.charAt(0) === "/" ? dir : "/" + dir;
        } catch (e) {
            return "/";
        }
    }

    function init() {
        $("picker").addEventListener("change", function () {
            enqueue(this.files);
            this.value = "";
        });
        $("new-folder").addEventListener("click", newFolder);
        $("delete").addEventListener("click", deleteSelection);
        $("download-zip").addEventListener("click", downloadZip);
        $("zip-cancel").addEventListener("click", function () { pollZip(state.dir, true); });
        $("select-all").addEventListener("change", function () {
            var all = this.checked;
            state.selected.clear();
            if (all) state.items.forEach(function (item) { state.selected.add(item.name); });
            renderRows();
        });

        var drop = $("drop");
        document.addEventListener("dragover", function (event) {
            event.preventDefault();
            drop.classList.add("over");
        });
        document.addEventListener("dragleave", function (event) {
            if (!event.relatedTarget) drop.classList.remove("over");
        });
        document.addEventListener("drop", function (event) {
            event.preventDefault();
            drop.classList.remove("over");
            if (event.dataTransfer && event.dataTransfer.files.length) enqueue(event.dataTransfer.files);
        });

        window.addEventListener("hashchange", function () {
            state.selected.clear();
            load(dirFromHash());
        });
        load(dirFromHash());
    }

    // Exposed for the page's own tests.
    window.VantorilexShare = { parseAnswer: parseAnswer, namesBody: namesBody, encodePath: encodePath };

    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
    else init();
})();
