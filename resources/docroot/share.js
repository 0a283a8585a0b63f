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
        making: 0, // dropped folders whose folders are being made
        zipTimer: null,
        sort: { key: "name", order: "ascending" }
    };

    // ---- answers -------------------------------------------------------------------------------

    // Answers are object text with single-quoted strings (escapes \\ \' \n \r \t \uXXXX, raw double
    // quotes). They are rewritten as JSON and read by JSON.parse, never evaluated: a folder of
    // thousands took a hand-written reader far too long. Escaped backslashes and quotes are set
    // aside first, as control characters the answer never holds raw.
    function parseAnswer(text) {
        if (/[\u0001\u0002]/.test(text)) throw new SyntaxError("Unexpected answer (control character)");
        var escaped = text.indexOf("\\") >= 0;
        var json = escaped ? text.replace(/\\\\/g, "\u0001").replace(/\\'/g, "\u0002") : text;
        json = json.replace(/"/g, "\\\"").replace(/'/g, "\"");
        if (escaped) json = json.replace(/\u0002/g, "'").replace(/\u0001/g, "\\\\");
        try {
            return JSON.parse(json);
        } catch (error) {
            throw new SyntaxError("Unexpected answer (" + error.message + ")");
        }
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

    // The share answers a failure with a short sentence; anything else is summed up by its status.
    function reasonOf(status, text) {
        text = (text || "").trim();
        if (text && text.length < 200 && text.charAt(0) !== "<" && text.charAt(0) !== "{") return text;
        if (status === 404) return "Not found";
        return "The share answered " + status;
    }

    // Timings a profiler (and the page's tests) can read: when an answer began and ended to arrive,
    // when its rows were made.
    function mark(name) {
        performance.clearMarks(name);
        performance.mark(name);
    }

    function request(method, url, options) {
        options = options || {};
        var headers = {};
        // Header values are Latin-1 only: the share decodes the percent-encoded UTF-8.
        if (options.password) headers[PASSWORD_HEADER] = encodeURIComponent(options.password);
        if (options.body !== undefined) headers["Content-Type"] = "application/x-www-form-urlencoded; charset=utf-8";
        return fetch(url, { method: method, headers: headers, body: options.body, credentials: "same-origin", cache: "no-store" })
            .then(function (response) {
                mark("share-answer");
                if (!response.ok) {
                    return response.text().then(function (text) {
                        throw new Error(reasonOf(response.status, text));
                    });
                }
                return response.text();
            })
            .then(function (text) {
                mark("share-read");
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

    // Errors stay on screen until dismissed: a message that vanishes is easily missed.
    function showError(message) {
        $("error-text").textContent = message;
        $("error").hidden = false;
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
        if (item.partial) return "Partial copy (" + formatSize(item.filesize) + " of " + formatSize(item.partial) + " arrived)";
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
            else el.href = hashFor(path, state.sort);
            nav.appendChild(el);
        });
    }

    // Folders first, then by the chosen column; names in natural order ("file 2" before "file 10").
    var collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
    var SORT_KEYS = ["name", "size", "date", "kind"];

    function sortItems() {
        var key = state.sort.key, sign = state.sort.order === "descending" ? -1 : 1;
        state.items.sort(function (a, b) {
            if (!!a.isdir !== !!b.isdir) return a.isdir ? -1 : 1;
            var by = 0;
            if (key === "size") by = (Number(a.filesize) || 0) - (Number(b.filesize) || 0);
            else if (key === "date") by = String(a.modDate || "").localeCompare(String(b.modDate || ""));
            else if (key === "kind") by = collator.compare(kindOf(a), kindOf(b));
            return sign * (by || collator.compare(a.name, b.name));
        });
    }

    function renderSortHeaders() {
        document.querySelectorAll("th[data-sort]").forEach(function (th) {
            var key = th.getAttribute("data-sort");
            th.setAttribute("aria-sort", key === state.sort.key ? state.sort.order : "none");
        });
    }

    // The hash holds the folder and the order: "#/docs?sort=size&order=descending".
    function hashFor(dir, sort) {
        var text = "#" + encodePath(dir);
        if (sort.key !== "name" || sort.order !== "ascending") text += "?sort=" + sort.key + "&order=" + sort.order;
        return text;
    }

    function sortFromHash() {
        var at = location.hash.indexOf("?");
        var params = new URLSearchParams(at < 0 ? "" : location.hash.slice(at + 1));
        var key = params.get("sort"), order = params.get("order");
        return {
            key: SORT_KEYS.indexOf(key) >= 0 ? key : "name",
            order: order === "descending" ? "descending" : "ascending"
        };
    }

    // Only the first screen of rows is made at once and more are added as the list is scrolled to its
    // end: a folder of thousands shows at once instead of laying out every row first. A row is kept
    // while its item is unchanged, so a refresh after an upload or a new sort moves rows rather than
    // making them again.
    var BATCH = 200;
    var moreObserver = null;
    var rowCache = new Map(); // name -> { key, row }
    var rowNames = new WeakMap(); // row -> name

    function firstScreen() {
        return Math.ceil(window.innerHeight / 28) + 10;
    }

    function rowFor(item) {
        var path = joinPath(state.dir, item.name);
        var href = item.isdir ? hashFor(path, state.sort) : urlFor(path, { type: "file" });
        var key = (item.isdir ? "d" : item.partial ? "p" : "f") + "|" + item.filesize + "|" + (item.modDate || "") + "|" + href;
        var cached = rowCache.get(item.name);
        if (cached && cached.key === key) {
            cached.box.checked = state.selected.has(item.name);
            return cached.row;
        }
        var row = document.createElement("tr");
        row.className = item.isdir ? "folder" : "file";

        var checkCell = document.createElement("td");
        checkCell.className = "check";
        var box = document.createElement("input");
        box.type = "checkbox";
        box.checked = state.selected.has(item.name);
        box.setAttribute("aria-label", "Select " + item.name);
        checkCell.appendChild(box);
        row.appendChild(checkCell);

        var nameCell = document.createElement("td");
        // A partial copy is no file to take yet: its name alone, marked as what it is.
        var link = document.createElement(item.partial ? "span" : "a");
        link.textContent = item.name;
        if (item.partial) row.className = "file partial";
        else link.href = href;
        if (!item.isdir && !item.partial) link.setAttribute("download", item.name);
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

        rowCache.set(item.name, { key: key, row: row, box: box });
        rowNames.set(row, item.name);
        return row;
    }

    // Shows the sorted items, keeping as many rows as were shown in this folder before.
    function renderRows(sameFolder) {
        sortItems();
        renderSortHeaders();
        var body = $("rows");
        var end = Math.min(state.items.length, Math.max(firstScreen(), sameFolder ? state.rendered || 0 : 0));
        var at = body.firstChild;
        for (var i = 0; i < end; i++) {
            var row = rowFor(state.items[i]);
            if (row === at) at = at.nextSibling;
            else body.insertBefore(row, at);
        }
        while (at) {
            var next = at.nextSibling;
            body.removeChild(at);
            at = next;
        }
        state.rendered = end;
        var shown = new Set();
        for (i = 0; i < end; i++) shown.add(state.items[i].name);
        rowCache.forEach(function (cached, name) { if (!shown.has(name)) rowCache.delete(name); });
        showMoreRow();
        $("empty").hidden = state.items.length !== 0;
        updateSelection();
    }

    function appendRows() {
        var body = $("rows");
        var more = $("more-rows");
        var fragment = document.createDocumentFragment();
        var end = Math.min(state.items.length, state.rendered + BATCH);
        for (var i = state.rendered; i < end; i++) fragment.appendChild(rowFor(state.items[i]));
        body.insertBefore(fragment, more);
        state.rendered = end;
        showMoreRow();
    }

    // The last row says how many are still to come, and brings them in when it nears the screen.
    function showMoreRow() {
        var more = $("more-rows");
        var left = state.items.length - state.rendered;
        if (left <= 0) {
            if (more) more.remove();
            if (moreObserver) moreObserver.disconnect();
            return;
        }
        if (!more) {
            more = document.createElement("tr");
            more.id = "more-rows";
            var cell = document.createElement("td");
            cell.colSpan = 5;
            cell.className = "muted";
            more.appendChild(cell);
        }
        more.firstChild.textContent = left + " more\u2026";
        $("rows").appendChild(more);
        if (!moreObserver) {
            moreObserver = new IntersectionObserver(function (entries) {
                if (entries.some(function (entry) { return entry.isIntersecting; })) appendRows();
            }, { rootMargin: "600px" });
        }
        moreObserver.disconnect();
        moreObserver.observe(more);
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
    // A prompt that was cancelled leaves a way back to it.
    function showLocked(dir) {
        state.dir = dir;
        state.items = [];
        renderCrumbs();
        renderRows();
        $("empty").hidden = true;
        $("locked").hidden = false;
        $("locked-retry").onclick = function () { load(dir); };
    }

    function showListing(answer, dir, typedPassword) {
        if (answer.title) $("title").textContent = answer.title;
        if (answer.isSame === 1 && Array.isArray(answer.items)) {
            var moved = state.dir !== dir;
            state.dir = dir;
            state.items = answer.items.filter(function (item) {
                return item && typeof item.name === "string";
            });
            $("locked").hidden = true;
            renderCrumbs();
            renderRows(!moved);
            mark("share-listed");
            $("folder-heading").textContent = dir === "/" ? "Documents" : dir.slice(dir.lastIndexOf("/") + 1);
            var here = dir === "/" ? (answer.title || "Documents") : dir.slice(dir.lastIndexOf("/") + 1);
            document.title = here + " \u2014 " + (answer.title || "Vantorilex");
            if (moved) $("folder-heading").focus();
            return Promise.resolve(true);
        }
        if (answer.root === 1 && dir !== "/") {
            toast("A folder above this one is locked.");
            return load(parentOf(dir));
        }
        var detail = answer.detail || "";
        if (typedPassword && !/wait/.test(detail)) detail = "Wrong password";
        return askPassword(detail).then(function (password) {
            if (password === null) {
                showLocked(dir);
                return false;
            }
            return load(dir, password);
        });
    }

    function load(dir, password) {
        return request("GET", urlFor(dir, { type: "list" }), { password: password })
            .then(function (answer) { return showListing(answer, dir, !!password); })
            .catch(function (error) { showError(error.message); return false; });
    }

    // Shows a modal form and resolves once with what `submitted` gives, or null when it is cancelled
    // by its button or by Escape; every listener goes with it, so the next opening starts clean.
    function modal(dialogId, formId, cancelId, submitted, focusId) {
        var dialog = $(dialogId), form = $(formId), cancel = $(cancelId);
        return new Promise(function (resolve) {
            var settled = false;
            function done(value) {
                if (settled) return;
                settled = true;
                form.removeEventListener("submit", onSubmit);
                cancel.removeEventListener("click", onCancel);
                dialog.removeEventListener("close", onClose);
                if (dialog.open) dialog.close();
                resolve(value);
            }
            function onSubmit(event) { event.preventDefault(); done(submitted()); }
            function onCancel() { done(null); }
            function onClose() { done(null); }
            form.addEventListener("submit", onSubmit);
            cancel.addEventListener("click", onCancel);
            dialog.addEventListener("close", onClose);
            dialog.showModal();
            if (focusId) $(focusId).focus();
        });
    }

    function askPassword(detail) {
        $("password-detail").textContent = detail;
        $("password").value = "";
        return modal("password-dialog", "password-form", "password-cancel",
                     function () { return $("password").value; }, "password");
    }

    function confirmDialog(title, text) {
        $("confirm-title").textContent = title;
        $("confirm-text").textContent = text;
        return modal("confirm-dialog", "confirm-form", "confirm-cancel", function () { return true; })
            .then(function (ok) { return ok === true; });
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
            }).catch(function (error) { showError(error.message); });
        });
    }

    function newFolder() {
        $("folder-name").value = "";
        modal("folder-dialog", "folder-form", "folder-cancel", function () { return $("folder-name").value.trim(); },
              "folder-name").then(function (name) {
            if (!name) return;
            if (name === "." || name === ".." || /[\/\\]/.test(name)) {
                showError("A name cannot contain / or \\ and cannot be . or ..");
                return;
            }
            if (/[\u0000-\u001f\u007f\u202a-\u202e\u2066-\u2069]/.test(name)) {
                showError("A name cannot contain control characters or characters that reverse the text direction");
                return;
            }
            request("POST", urlFor(state.dir, { type: "createdir" }), { body: "name=" + encodeURIComponent(name) })
                .then(function (answer) { return showListing(answer, state.dir); })
                .catch(function (error) { showError(error.message); });
        });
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
            state.zipCancelled = false;
            dialog.showModal();
            pollZip(dir);
        }).catch(function (error) { showError(error.message); });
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
            if (state.zipCancelled && !cancel) return;
            if (status.isFinished === 1) {
                dialog.close();
                if (status.isCancel === 1 || state.zipCancelled) { toast("Zip cancelled."); return; }
                if (!status.path) { toast("The zip could not be made."); return; }
                var link = document.createElement("a");
                link.href = "/" + query({ type: "downloadtemp", url: status.path, guid: state.guid });
                link.setAttribute("download", "");
                document.body.appendChild(link);
                link.click();
                link.remove();
                return;
            }
            if (cancel) return;
            state.zipTimer = setTimeout(function () { pollZip(dir); }, 400);
        }).catch(function (error) {
            $("zip-dialog").close();
            showError(error.message);
        });
    }

    // ---- uploads ---------------------------------------------------------------------------------

    var queue = [];

    // Files go into `dir` (the open folder when not given); `shown` names them in the tray.
    function enqueue(files, dir, shown) {
        Array.from(files).forEach(function (file, i) {
            var title = shown ? shown[i] : file.name;
            var row = document.createElement("div");
            row.className = "upload";
            var name = document.createElement("span");
            name.textContent = title;
            var bar = document.createElement("progress");
            bar.setAttribute("aria-label", "Upload of " + title);
            bar.max = 100;
            bar.value = 0;
            var label = document.createElement("span");
            label.className = "state";
            label.textContent = "Waiting";
            var cancel = document.createElement("button");
            cancel.type = "button";
            cancel.className = "button";
            cancel.textContent = "Cancel";
            cancel.setAttribute("aria-label", "Cancel upload of " + title);
            row.appendChild(name);
            row.appendChild(bar);
            row.appendChild(label);
            row.appendChild(cancel);
            $("uploads").appendChild(row);
            var job = { file: file, dir: dir || state.dir, row: row, bar: bar, label: label, loaded: 0, xhr: null };
            cancel.addEventListener("click", function () {
                cancel.disabled = true;
                if (job.xhr) { job.xhr.abort(); return; }
                var at = queue.indexOf(job);
                if (at >= 0) queue.splice(at, 1);
                label.textContent = "Cancelled";
                bar.hidden = true;
                row.classList.add("failed");
                tray.files--;
                tray.bytes -= file.size;
                renderTray();
            });
            tray.files++;
            tray.bytes += file.size;
            if (!tray.started) tray.started = Date.now();
            queue.push(job);
        });
        renderTray();
        pump();
    }

    // ---- dropped folders -----------------------------------------------------------------------------

    // Everything below a dropped folder: its sub-folders, parents before children, and its files, with
    // paths relative to it. What cannot be read is named, not skipped in silence.
    function walkEntry(root) {
        var found = { folders: [], files: [], unreadable: [] };
        function children(folder, path) {
            return new Promise(function (resolve) {
                var reader = folder.createReader(), all = [];
                (function next() {
                    reader.readEntries(function (batch) {
                        if (!batch.length) { resolve(all); return; }
                        all = all.concat(Array.from(batch));
                        next();
                    }, function () {
                        found.unreadable.push(path || root.name);
                        resolve(all);
                    });
                })();
            });
        }
        function visit(entry, path) {
            if (entry.isFile) {
                return new Promise(function (resolve) {
                    entry.file(function (file) {
                        found.files.push({ file: file, path: path });
                        resolve();
                    }, function () {
                        found.unreadable.push(path);
                        resolve();
                    });
                });
            }
            if (!entry.isDirectory) return Promise.resolve();
            if (path) found.folders.push(path);
            return children(entry, path).then(function (list) {
                return list.reduce(function (done, child) {
                    return done.then(function () { return visit(child, path ? path + "/" + child.name : child.name); });
                }, Promise.resolve());
            });
        }
        return visit(root, "").then(function () { return found; });
    }

    function listedNames(answer) {
        if (answer.isSecret === 1 && answer.isSame === 0)
            throw new Error(answer.detail || "The folder is locked");
        return (answer.items || []).map(function (item) { return item.name; });
    }

    // Makes a folder through the share's new-folder route. A clash gets a free name ("photos 2"),
    // found as the one folder the answer lists beyond the names there before.
    function makeFolder(dir, name, before) {
        return request("POST", urlFor(dir, { type: "createdir" }), { body: "name=" + encodeURIComponent(name) })
            .then(function (answer) {
                if (!before) return name;
                var had = new Set(before);
                var made = listedNames(answer).filter(function (other) {
                    return !had.has(other) && other.indexOf(name) === 0 && /^( \d+)?$/.test(other.slice(name.length));
                });
                if (made.length !== 1) throw new Error("The folder could not be made");
                return made[0];
            });
    }

    // A dropped folder goes up whole: its folders are made first, then its files are queued into them.
    function uploadFolder(entry, dir) {
        var row = document.createElement("div");
        row.className = "upload folder-upload";
        var name = document.createElement("span");
        name.textContent = entry.name + "/";
        var label = document.createElement("span");
        label.className = "state";
        label.textContent = "Reading the folder";
        row.appendChild(name);
        row.appendChild(label);
        $("uploads").appendChild(row);
        state.making++;
        var top = null;
        var found = null;
        return walkEntry(entry).then(function (walked) {
            found = walked;
            label.textContent = "Making folders";
            return request("GET", urlFor(dir, { type: "list" }));
        }).then(function (answer) {
            return makeFolder(dir, entry.name, listedNames(answer));
        }).then(function (madeName) {
            top = joinPath(dir, madeName);
            if (madeName !== entry.name) name.textContent = entry.name + "/ \u2192 " + madeName + "/";
            var failed = new Map(); // folder path -> reason
            return found.folders.reduce(function (done, path) {
                return done.then(function () {
                    var parent = path.indexOf("/") < 0 ? "" : path.slice(0, path.lastIndexOf("/"));
                    if (failed.has(parent)) { failed.set(path, failed.get(parent)); return; }
                    var target = parent ? joinPath(top, parent) : top;
                    return makeFolder(target, path.slice(parent ? parent.length + 1 : 0)).catch(function (error) {
                        failed.set(path, error.message);
                    });
                });
            }, Promise.resolve()).then(function () { return failed; });
        }).then(function (failed) {
            var files = [], dirs = [], shown = [], problems = [];
            found.files.forEach(function (item) {
                var parent = item.path.indexOf("/") < 0 ? "" : item.path.slice(0, item.path.lastIndexOf("/"));
                if (failed.has(parent)) return;
                files.push(item.file);
                dirs.push(parent ? joinPath(top, parent) : top);
                shown.push(entry.name + "/" + item.path);
            });
            failed.forEach(function (reason, path) { problems.push("\u2018" + path + "\u2019: " + reason); });
            if (found.unreadable.length)
                problems.push("could not read \u2018" + found.unreadable.join("\u2019, \u2018") + "\u2019");
            var made = found.folders.length - failed.size + 1;
            label.textContent = made + (made === 1 ? " folder" : " folders") + " made, " + files.length +
                (files.length === 1 ? " file" : " files") + " to upload";
            if (problems.length) {
                row.classList.add("failed");
                label.textContent = "Failed in part: " + problems.join("; ");
            }
            files.forEach(function (file, i) { enqueue([file], dirs[i], [shown[i]]); });
        }).catch(function (error) {
            row.classList.add("failed");
            label.textContent = "Failed: " + error.message;
        }).then(function () {
            state.making--;
            if (dir === state.dir) load(state.dir);
        });
    }

    // The tray's summary: files, bytes, speed and time left over everything queued since it was empty.
    var tray = { files: 0, done: 0, bytes: 0, sent: 0, started: 0 };

    function renderTray() {
        var box = $("upload-summary");
        var active = state.uploading > 0 || queue.length > 0;
        if (!active) {
            box.textContent = tray.files ? tray.done + " of " + tray.files + " files uploaded" : "";
            tray.files = tray.done = tray.bytes = tray.sent = tray.started = 0;
            return;
        }
        var seconds = Math.max(0.001, (Date.now() - tray.started) / 1000);
        var speed = tray.sent / seconds;
        var left = speed > 0 ? Math.ceil((tray.bytes - tray.sent) / speed) : null;
        box.textContent = "Uploading " + Math.min(tray.done + 1, tray.files) + " of " + tray.files + " files \u00b7 " +
            formatSize(tray.sent) + " of " + formatSize(tray.bytes) + " \u00b7 " + formatSize(speed) + "/s" +
            (left !== null ? " \u00b7 " + left + " s left" : "");
    }

    function pump() {
        while (state.uploading < 2 && queue.length) startUpload(queue.shift());
    }

    function startUpload(job) {
        state.uploading++;
        var xhr = new XMLHttpRequest();
        job.xhr = xhr;
        xhr.open("POST", urlFor(job.dir, { type: "upload" }));
        xhr.setRequestHeader("Ajaxupload", "1");
        xhr.setRequestHeader("X-File-Name", encodeURIComponent(job.file.name));
        xhr.setRequestHeader("Content-Type", "application/octet-stream");
        job.label.textContent = "Uploading";
        xhr.upload.addEventListener("progress", function (event) {
            if (event.lengthComputable && event.total) job.bar.value = Math.round(event.loaded * 100 / event.total);
            tray.sent += event.loaded - job.loaded;
            job.loaded = event.loaded;
            renderTray();
        });
        function finish(ok, message) {
            state.uploading--;
            job.xhr = null;
            job.row.querySelector("button").disabled = true;
            if (ok) tray.done++;
            tray.sent += job.file.size - job.loaded;
            job.loaded = job.file.size;
            // A failed upload never shows a full bar: the bar goes and the reason stays.
            if (ok) job.bar.value = 100;
            else job.bar.hidden = true;
            job.label.textContent = message;
            if (!ok) job.row.classList.add("failed");
            else if (!/Saved as/.test(message)) setTimeout(function () { job.row.remove(); }, 1500);
            if (ok && job.dir === state.dir) load(state.dir);
            pump();
            renderTray();
        }
        xhr.addEventListener("load", function () {
            if (xhr.status < 200 || xhr.status >= 300) {
                finish(false, "Failed: " + reasonOf(xhr.status, xhr.responseText));
                return;
            }
            // A stored file is answered with the start page; a locked folder with a short answer.
            var text = xhr.responseText || "";
            if (text.charAt(0) === "{") {
                try {
                    var answer = parseAnswer(text);
                    if (answer.isSecret === 1 && answer.isSame === 0) {
                        finish(false, answer.detail ? "Failed: " + answer.detail : "Failed: the folder is locked");
                        return;
                    }
                } catch (e) { /* not an answer: the page itself */ }
            }
            var saved = xhr.getResponseHeader("X-Saved-As");
            try { saved = saved ? decodeURIComponent(saved) : null; } catch (e) { saved = null; }
            finish(true, saved && saved !== job.file.name ? "Saved as \u2018" + saved + "\u2019" : "Done");
        });
        xhr.addEventListener("error", function () { finish(false, "Failed"); });
        xhr.addEventListener("abort", function () { finish(false, "Cancelled"); });
        xhr.send(job.file);
    }

    // ---- wiring ------------------------------------------------------------------------------------

    function dirFromHash() {
        var hash = location.hash.replace(/^#/, "").replace(/\?.*$/, "");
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
        $("upload-button").addEventListener("click", function () { $("picker").click(); });
        $("new-folder").addEventListener("click", newFolder);
        $("delete").addEventListener("click", deleteSelection);
        $("download-zip").addEventListener("click", downloadZip);
        function cancelZip() {
            if (state.zipCancelled) return;
            state.zipCancelled = true;
            clearTimeout(state.zipTimer);
            if ($("zip-dialog").open) $("zip-dialog").close();
            pollZip(state.dir, true);
        }
        $("zip-cancel").addEventListener("click", cancelZip);
        // Escape closes the dialog by itself: that is a cancel too, never a download later.
        $("zip-dialog").addEventListener("cancel", cancelZip);
        $("error-dismiss").addEventListener("click", function () { $("error").hidden = true; });
        window.addEventListener("beforeunload", function (event) {
            if (state.uploading > 0 || queue.length > 0 || state.making > 0) {
                event.preventDefault();
                event.returnValue = "";
            }
        });
        $("rows").addEventListener("change", function (event) {
            var box = event.target;
            if (box.type !== "checkbox") return;
            var name = rowNames.get(box.closest("tr"));
            if (name === undefined) return;
            if (box.checked) state.selected.add(name); else state.selected.delete(name);
            updateSelection();
        });
        $("select-all").addEventListener("change", function () {
            var all = this.checked;
            state.selected.clear();
            if (all) state.items.forEach(function (item) { state.selected.add(item.name); });
            // The boxes change in place: rebuilding thousands of rows for a tick took seconds.
            document.querySelectorAll("#rows td.check input").forEach(function (box) { box.checked = all; });
            updateSelection();
        });
        document.querySelectorAll("th[data-sort] button").forEach(function (button) {
            button.addEventListener("click", function () {
                var key = button.parentNode.getAttribute("data-sort");
                var order = state.sort.key === key && state.sort.order === "ascending" ? "descending" : "ascending";
                state.sort = { key: key, order: order };
                history.replaceState(null, "", hashFor(state.dir, state.sort));
                renderRows(true);
            });
        });
        state.sort = sortFromHash();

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
            if (!event.dataTransfer) return;
            // Entries are taken now: the dropped items are gone once this handler returns.
            var files = [], folders = [];
            var items = event.dataTransfer.items ? Array.from(event.dataTransfer.items).filter(function (item) {
                return item.kind === "file";
            }) : [];
            if (!items.length) files = Array.from(event.dataTransfer.files);
            items.forEach(function (item) {
                var entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
                var file = entry && entry.isDirectory ? null : item.getAsFile();
                if (entry && entry.isDirectory) folders.push(entry);
                else if (file) files.push(file);
            });
            if (files.length) enqueue(files);
            var dir = state.dir;
            folders.reduce(function (done, entry) {
                return done.then(function () { return uploadFolder(entry, dir); });
            }, Promise.resolve());
        });

        window.addEventListener("hashchange", function () {
            state.selected.clear();
            state.sort = sortFromHash();
            load(dirFromHash());
        });
        load(dirFromHash());
    }

    // Exposed for the page's own tests.
    window.VantorilexShare = { parseAnswer: parseAnswer, namesBody: namesBody, encodePath: encodePath };

    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
    else init();
})();
