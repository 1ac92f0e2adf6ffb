#!/usr/bin/env python3
"""Writes the seeds of fuzz_json_readers into fuzz/seeds/json_readers/.

Each seed is one selector byte (0 state file, 1 result file, 2 job reply with status 200,
3 job reply with status 401, 4 model answer) followed by the text. The set reaches nesting
just under and just over the depth limit, far over it (100,000 levels), and large counts
(thousands of records, scenes and transcript lines). Deterministic: run it again after
changing it and commit what it writes.
"""
import json
import os

LIMIT = 256  # kMaxJsonDepth
MEMBERS = 2000  # kMaxJsonMembers
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "json_readers")

STATE, RESULT, JOB, JOB_401, MODEL = 0, 1, 2, 3, 4


def put(name, selector, text):
    data = bytes([selector]) + (text.encode("utf-8") if isinstance(text, str) else text)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def nest_array(levels, inner="0"):
    return "[" * levels + inner + "]" * levels


def nest_object(levels, inner="0"):
    return '{"a":' * levels + inner + "}" * levels


def many_members(count):
    return "{" + ",".join('"k%d":%d' % (i, i) for i in range(count)) + "}"


def dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def rec(i, **over):
    r = {"stem": "20260301-%06d" % i, "size": 1000 + i, "stage": "card", "got": 0,
         "progress": 0, "job": None, "error": None, "deletedOnCard": False, "tried": 0}
    r.update(over)
    return r


def scene(i, **over):
    s = {"id": "20260301-%06d-vrl" % i, "recording": "20260301-093000", "offset": i * 60.0,
         "start": "2026-03-01T09:%02d:00" % (i % 60), "end": "2026-03-01T09:%02d:59" % (i % 60),
         "category": "多人群聊", "title": "第%d段" % i, "event": "开会", "place": "办公室",
         "people": ["小王", "老李"], "subject": "", "reminders": [{"t": "", "text": "交报告", "when": "周五"}],
         "actions": [{"t": "", "text": "订会议室", "who": "我"}], "text": [["09:30:00", "大家好"]],
         "body": "## 要点\n- 一", "file": "a.md"}
    s.update(over)
    return s


def lines(n):
    return [["%02d:%02d:%02d" % (9 + i // 3600, i // 60 % 60, i % 60), "第%d句 \"引号\" \\ 反斜杠" % i]
            for i in range(n)]


def main():
    os.makedirs(HERE, exist_ok=True)
    for f in os.listdir(HERE):
        os.remove(os.path.join(HERE, f))

    # --- state file ---
    settings = {"library": "/home/u/Documents/阿禾录音卡", "cloud": "https://127.0.0.1:8443",
                "llm": {"base": "http://127.0.0.1:1", "model": "m"}, "unknown": [1, {"x": None}]}
    put("state_small", STATE, dump({"settings": settings,
                                    "recs": [rec(1), rec(2, stage="processing", job="j1", progress=40)]}))
    put("state_bad_records", STATE, dump({"settings": [], "recs": [
        rec(1, stem=".."), rec(2, stem="a/b"), rec(3, stem="a\u0000b"), {"size": 1}, 5, None,
        rec(4, size="12"), rec(5, got=1.5), rec(6, progress=1e300), rec(7, tried=-1),
        rec(8, job=7), rec(9, error=[]), rec(10, deletedOnCard="yes"), rec(11, stage="uploading"),
        rec(12, stage="analyzing"), rec(1, size=99)]}))
    put("state_numbers", STATE, '{"settings":{},"recs":[{"stem":"x","size":18446744073709551616,'
        '"got":-9223372036854775808,"progress":1e400,"tried":9223372036854775807}]}')
    put("state_many_records", STATE, dump({"settings": settings, "recs": [rec(i) for i in range(10)] +
                                              [{"stem": "s%d" % i} for i in range(5000)]}))
    put("state_depth_at_limit", STATE, '{"settings":' + nest_object(LIMIT - 1) + ',"recs":[]}')
    put("state_depth_over_limit", STATE, '{"settings":' + nest_object(LIMIT) + ',"recs":[]}')
    put("state_depth_100000", STATE, '{"settings":{"x":' + nest_array(100000) + '},"recs":[]}')
    put("state_not_object", STATE, '[{"stem":"x"}]')
    put("state_bad_utf8", STATE, b'{"settings":{"a":"\xc3\x28\xff"},"recs":[{"stem":"\xe4\xb8"}]}')

    # --- result files ---
    result = {"start": "2026-03-01T09:30:00", "lines": lines(20), "scenes": [scene(i) for i in range(3)]}
    put("result_small", RESULT, json.dumps(result, ensure_ascii=False, indent=1))
    put("result_lines_last", RESULT, dump({"start": "2026-03-01T09:30:00", "scenes": [scene(1)],
                                           "lines": lines(5)}))
    put("result_lines_only", RESULT, dump({"lines": lines(3)}))
    put("result_lines_twice", RESULT, '{"lines":[["a"]],"scenes":[],"lines":tru}')
    put("result_lines_escaped", RESULT, '{"li\\u006ees":[["\\"]"]],"scenes":[{"title":"\\\\"}]}')
    put("result_lines_broken", RESULT, '{"lines":[["09:00:00","]"]]],"scenes":[]}')
    put("result_many_scenes", RESULT, dump({"start": "2026-03-01T09:30:00", "lines": lines(10),
                                            "scenes": [scene(i) for i in range(5)] +
                                            [{"title": str(i)} for i in range(3000)]}))
    put("result_many_lines", RESULT, dump({"start": "2026-03-01T09:30:00", "lines": lines(3000),
                                           "scenes": [scene(1)]}))
    put("result_badly_typed", RESULT, dump({"scenes": [
        scene(1, people="小王"), scene(2, offset="5"), scene(3, text=[["a", 1]]), scene(4, minutes=[]),
        scene(5, actions=["x"]), scene(6, start=19), scene(7, category=None, title=None),
        {"views": [1], "valuable": {}, "memorable": [1]}, {}]}))
    put("result_scene_not_object", RESULT, '{"scenes":[{},1]}')
    put("result_scenes_not_array", RESULT, '{"lines":[],"scenes":{}}')
    put("result_depth_at_limit", RESULT, '{"scenes":[{"minutes":' + nest_object(LIMIT - 3) + '}]}')
    put("result_depth_over_limit", RESULT, '{"scenes":[{"minutes":' + nest_object(LIMIT - 2) + '}]}')
    put("result_depth_100000_in_lines", RESULT, '{"lines":' + nest_array(100000) + ',"scenes":[]}')
    put("result_depth_100000_in_scenes", RESULT, '{"scenes":[{"minutes":' + nest_array(100000) + '}]}')
    # A bare value holding a quote: a scan of the whole text would see strings where the
    # parser of the text without the lines does not.
    put("result_depth_hidden_by_lines", RESULT, '{"lines": x", "scenes": [{"minutes": {"a": ' +
        nest_array(100000) + '}}]}')
    put("result_negative_depth", RESULT, '{"scenes":[]}' + "]" * 100000 + "[" * 100000)

    # --- cloud job replies ---
    done = {"status": "done", "progress": 100,
            "result": {"start": "2026-03-01T09:30:00", "lines": lines(10), "scenes": [scene(1)]}}
    put("job_done", JOB, dump(done))
    put("job_processing", JOB, dump({"status": "processing", "progress": 37.9}))
    put("job_progress_huge", JOB, '{"status":"processing","progress":1e300}')
    put("job_progress_negative", JOB, '{"status":"processing","progress":-1e300}')
    put("job_progress_text", JOB, '{"status":"processing","progress":"50"}')
    put("job_error", JOB, dump({"status": "error", "error": {"why": ["坏了"]}}))
    put("job_clock_lines", JOB, dump({"status": "done", "result": {"lines": [
        ["999999999999999:59:59", "a"], ["-999999999999999:-59", "b"], ["25:61:61"], [], [1, 2],
        ["9:5"], ["０９:３０", "全角"]]}}))
    put("job_clock_first", JOB, dump({"status": "done", "result": {"lines": [["09:30:05", "a"]] +
                                                                           [["9:%02d" % (i % 60), "x"] for i in range(3000)]}}))
    put("job_bad_start", JOB, dump({"status": "done", "result": {"start": "2026-13-45T99:99:99",
                                                                  "lines": lines(2)}}))
    put("job_depth_at_limit", JOB, '{"status":"done","result":{"x":' + nest_array(LIMIT - 2) + "}}")
    put("job_depth_over_limit", JOB, '{"status":"done","result":{"x":' + nest_array(LIMIT - 1) + "}}")
    put("job_depth_100000", JOB, '{"result":{"a":' + nest_array(100000) + "}}")
    put("job_not_object", JOB, "[1,2,3]")
    put("job_empty", JOB, "")
    put("job_bad_utf8", JOB, b'{"status":"\xed\xa0\x80"}')
    put("job401_error_with_token", JOB_401, '{"error":"bad token secret-token"}')
    put("job401_error_object", JOB_401, '{"error":{"token":"secret-token","n":[1]}}')
    put("job401_html", JOB_401, "<html><body>Unauthorized</body></html>")
    put("job401_deep", JOB_401, '{"error":' + nest_array(100000) + "}")

    # --- model answers ---
    answer = {"scenes": [{"start": "09:30", "end": "09:45", "category": "现场调研", "subject": "张三的店",
                          "title": "很长的标题" * 10, "event": " 调研 ", "place": "\u3000店里\ufeff",
                          "people": ["张三", "", 5, None],
                          "reminders": [{"text": "周五交报告", "when": "周五"}, "打电话", 3],
                          "actions": [{"text": "周五交报告", "who": "我"}, {"text": "订票", "who": None}]},
                         {"category": "杂音"}, 7, "x"]}
    put("model_small", MODEL, "<think>想一想 {\"scenes\": 1}</think>\n```json\n" + dump(answer) + "\n```")
    put("model_many_scenes", MODEL, dump({"scenes": [answer["scenes"][0]] +
                                       [{"title": str(i), "people": ["a"]} for i in range(2000)]}))
    put("model_no_scenes", MODEL, '好的。{"scene":[]}')
    put("model_prose", MODEL, "没有找到任何场景")
    put("model_two_objects", MODEL, '{"scenes":[{"title":"a"}]} 以及 {"scenes":[{"title":"b"}]}')
    put("model_odd_types", MODEL, dump({"scenes": [{"category": {"a": 1}, "title": [1, 2], "people": "张三",
                                                    "reminders": {"text": "x"}, "actions": [[], {}],
                                                    "start": 930, "end": "24:00:00"}]}))
    put("model_depth_at_limit", MODEL, '{"scenes":[{"title":' + nest_array(LIMIT - 2) + "}]}")
    put("model_depth_over_limit", MODEL, '{"scenes":[{"title":' + nest_array(LIMIT - 1) + "}]}")
    put("model_depth_100000", MODEL, '{"scenes":[{"a":' + nest_array(100000) + "}]}")

    # Objects with as many members as allowed, and one more, in each reader.
    for selector, name, wrap in ((STATE, "state", '{"settings":%s,"recs":[]}'),
                                 (RESULT, "result", '{"scenes":[%s]}'),
                                 (JOB, "job", '{"status":"done","result":%s}'),
                                 (MODEL, "model", '{"scenes":[%s]}')):
        put(name + "_members_at_limit", selector, wrap % many_members(MEMBERS))
        put(name + "_members_over_limit", selector, wrap % many_members(MEMBERS + 1))


if __name__ == "__main__":
    main()
