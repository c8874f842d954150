'''A desktop portal's file chooser for the tests, as a python-dbusmock template.

    python3 -m dbusmock --session --template tests/portal_standin.py

OpenFile and SaveFile return the request path a portal builds from the
caller's unique name and handle_token, then emit that request's Response
right away, as a portal does when the user closes its dialog. What the
Response says is set through the mock interface on the main object:

    SetAnswer(u response, s uri)   0 with `uri` as the only entry of "uris"
                                   ("" for none), 1 for cancelled, 2 for
                                   ended otherwise; 99: never answer
    SetPresent(b present)          release or take back the portal's bus name
    Closed() -> ao                 the requests closed by their caller

The main object logs OpenFile and SaveFile with their arguments
(GetMethodCalls). Reset() forgets the answer set and the requests.
'''

import dbus
import dbusmock
from dbusmock import MOCK_IFACE
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.FileChooser'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'
NEVER = 99


def load(mock, _parameters):
    mock.answer = (0, 'file:///tmp/nodeward-standin.pcap')
    mock.closed = []


def _request(mock, sender, options):
    token = str(options.get('handle_token', 'standin'))
    path = f'{MAIN_OBJ}/request/{sender[1:].replace(".", "_")}/{token}'
    mock.AddObject(path, REQUEST_IFACE, {},
                   [('Close', '', '', lambda _request: mock.closed.append(path))])
    response, uri = mock.answer

    def respond():
        results = {}
        if response == 0 and uri:
            results['uris'] = dbus.Array([uri], signature='s')
        dbusmock.get_object(path).EmitSignal(
            REQUEST_IFACE, 'Response', 'ua{sv}',
            [dbus.UInt32(response), dbus.Dictionary(results, signature='sv')])
        return False

    if response != NEVER:
        # Right behind the reply, as fast as a portal can: a caller that
        # listens only once it has the reply misses the answer.
        GLib.idle_add(respond)
    return dbus.ObjectPath(path)


@dbus.service.method(MAIN_IFACE, in_signature='ssa{sv}', out_signature='o',
                     sender_keyword='sender')
def OpenFile(self, _parent_window, _title, options, sender=None):
    return _request(self, sender, options)


@dbus.service.method(MAIN_IFACE, in_signature='ssa{sv}', out_signature='o',
                     sender_keyword='sender')
def SaveFile(self, _parent_window, _title, options, sender=None):
    return _request(self, sender, options)


@dbus.service.method(MOCK_IFACE, in_signature='us', out_signature='')
def SetAnswer(self, response, uri):
    self.answer = (int(response), str(uri))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='ao')
def Closed(self):
    return dbus.Array(self.closed, signature='o')


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetPresent(self, present):
    bus = self.connection
    if present:
        bus.request_name(BUS_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    else:
        bus.release_name(BUS_NAME)
